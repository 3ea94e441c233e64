// IAX2 information elements: the element writer, the element parser and subclass packing.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Room of one element list; a frame carries the elements that fit.
constexpr int IAX_IE_BUFFER_SIZE = 1024;

// The element writer's buffer. Callers zero it before use and send `data`
// with `used` bytes as the payload of one frame.
struct iax2_ie_buffer {
    unsigned char data[IAX_IE_BUFFER_SIZE];
    int32_t used;
};

// The elements of one received IAX frame. Text and raw fields point into the
// event's own copy of the payload, where each element's data has been given a
// terminating zero; absent elements leave a null pointer or the default.
struct iax2_ies {
    const char* called_number;
    const char* calling_number;
    const char* calling_ani;
    const char* calling_name;
    int32_t callington;
    int32_t callingtns;
    int32_t callingpres;
    const char* called_context;
    const char* username;
    const char* password;
    uint32_t capability;
    uint32_t format;
    const char* codec_prefs;
    const char* language;
    uint32_t version;
    uint16_t adsicpe;
    const char* dnid;
    const char* rdnis;
    uint32_t authmethods;
    const char* challenge;
    const char* md5_result;
    const char* rsa_result;
    // Any length is taken; readers check `apparent_addr_len` before copying 16 bytes.
    const unsigned char* apparent_addr;
    uint16_t refresh;
    uint16_t dpstatus;
    uint16_t callno;
    const char* cause;
    uint8_t causecode;
    uint8_t iax_unknown;
    int32_t msgcount;
    int32_t autoanswer;
    int32_t musiconhold;
    uint32_t transferid;
    uint32_t datetime;
    const char* devicetype;
    const char* service_ident;
    int32_t firmwarever;
    uint32_t fwblockdesc;
    const unsigned char* fwblockdata;
    uint8_t fwblockdata_len;
    uint32_t provver;
    uint16_t samplingrate;
    int32_t provver_present;
    uint32_t rr_jitter;
    uint32_t rr_loss;
    uint32_t rr_pkts;
    uint16_t rr_delay;
    uint32_t rr_dropped;
    uint32_t rr_ooo;
    uint16_t encryption;
    // Length of the APPARENT ADDR element's data, 0 when absent.
    uint8_t apparent_addr_len;
};

// Appends one element; 0, or -1 when it does not fit (nothing is written then).
int iax_ie_put(iax2_ie_buffer* buffer, int number, const void* data, int length);
int iax_ie_put_empty(iax2_ie_buffer* buffer, int number);
int iax_ie_put_u8(iax2_ie_buffer* buffer, int number, uint8_t value);
int iax_ie_put_u16(iax2_ie_buffer* buffer, int number, uint16_t value);
int iax_ie_put_u32(iax2_ie_buffer* buffer, int number, uint32_t value);
// The text's characters without its terminator; a null text counts as empty.
int iax_ie_put_text(iax2_ie_buffer* buffer, int number, const char* text);
// The 16 bytes of an IPv4 socket address as it lies in memory: family 2
// little-endian, port and address big-endian, eight zero bytes.
int iax_ie_put_addr(iax2_ie_buffer* buffer, int number, const sockaddr_in* address);

// Fills `ies` from an element list of `length` bytes at `data`, writing
// terminators into the list; `data` must have one writable byte after
// `length`. 0 when the list was consumed exactly, -1 otherwise.
int iax_ie_parse(iax2_ies* ies, unsigned char* data, int length);

// The header byte for a subclass value, and the value of a header byte.
uint8_t iax_pack_subclass(uint32_t value);
uint32_t iax_unpack_subclass(uint8_t packed);
