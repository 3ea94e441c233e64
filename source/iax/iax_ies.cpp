// IAX2 information elements: writing, parsing and subclass packing.
#include "iax/iax_ies.h"

#include <cstring>

#include "iax/iax_protocol.h"

namespace {

// Element data is at most this long: its length travels in one byte.
constexpr int kMaxElementData = 255;

uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

const char* Text(const unsigned char* p)
{
    return reinterpret_cast<const char*>(p);
}

// Stores one element; fixed-width elements of another length are passed over.
void StoreElement(iax2_ies* ies, int number, const unsigned char* d, int len)
{
    switch (number) {
    case IAX_IE_CALLED_NUMBER: ies->called_number = Text(d); break;
    case IAX_IE_CALLING_NUMBER: ies->calling_number = Text(d); break;
    case IAX_IE_CALLING_ANI: ies->calling_ani = Text(d); break;
    case IAX_IE_CALLING_NAME: ies->calling_name = Text(d); break;
    case IAX_IE_CALLED_CONTEXT: ies->called_context = Text(d); break;
    case IAX_IE_USERNAME: ies->username = Text(d); break;
    case IAX_IE_PASSWORD: ies->password = Text(d); break;
    case IAX_IE_CAPABILITY: if (len == 4) ies->capability = ReadU32(d); break;
    case IAX_IE_FORMAT: if (len == 4) ies->format = ReadU32(d); break;
    case IAX_IE_LANGUAGE: ies->language = Text(d); break;
    case IAX_IE_VERSION: if (len == 2) ies->version = ReadU16(d); break;
    case IAX_IE_ADSICPE: if (len == 2) ies->adsicpe = ReadU16(d); break;
    case IAX_IE_DNID: ies->dnid = Text(d); break;
    case IAX_IE_AUTHMETHODS: if (len == 2) ies->authmethods = ReadU16(d); break;
    case IAX_IE_CHALLENGE: ies->challenge = Text(d); break;
    case IAX_IE_MD5_RESULT: ies->md5_result = Text(d); break;
    case IAX_IE_RSA_RESULT: ies->rsa_result = Text(d); break;
    case IAX_IE_APPARENT_ADDR:
        ies->apparent_addr = d;
        ies->apparent_addr_len = static_cast<uint8_t>(len);
        break;
    case IAX_IE_REFRESH: if (len == 2) ies->refresh = ReadU16(d); break;
    case IAX_IE_DPSTATUS: if (len == 2) ies->dpstatus = ReadU16(d); break;
    case IAX_IE_CALLNO: if (len == 2) ies->callno = ReadU16(d); break;
    case IAX_IE_CAUSE: ies->cause = Text(d); break;
    case IAX_IE_IAX_UNKNOWN: if (len == 1) ies->iax_unknown = d[0]; break;
    case IAX_IE_MSGCOUNT: if (len == 2) ies->msgcount = ReadU16(d); break;
    case IAX_IE_AUTOANSWER: if (len == 0) ies->autoanswer = 1; break;
    case IAX_IE_MUSICONHOLD: if (len == 0) ies->musiconhold = 1; break;
    case IAX_IE_TRANSFERID: if (len == 4) ies->transferid = ReadU32(d); break;
    case IAX_IE_RDNIS: ies->rdnis = Text(d); break;
    case IAX_IE_DATETIME: if (len == 4) ies->datetime = ReadU32(d); break;
    case IAX_IE_DEVICETYPE: ies->devicetype = Text(d); break;
    case IAX_IE_SERVICEIDENT: ies->service_ident = Text(d); break;
    case IAX_IE_FIRMWAREVER: if (len == 2) ies->firmwarever = ReadU16(d); break;
    case IAX_IE_FWBLOCKDESC: if (len == 4) ies->fwblockdesc = ReadU32(d); break;
    case IAX_IE_FWBLOCKDATA:
        ies->fwblockdata = d;
        ies->fwblockdata_len = static_cast<uint8_t>(len);
        break;
    case IAX_IE_PROVVER:
        if (len == 4) {
            ies->provver = ReadU32(d);
            ies->provver_present = 1;
        }
        break;
    case IAX_IE_CALLINGPRES: if (len == 1) ies->callingpres = d[0]; break;
    case IAX_IE_CALLINGTON: if (len == 1) ies->callington = d[0]; break;
    case IAX_IE_CALLINGTNS: if (len == 2) ies->callingtns = ReadU16(d); break;
    case IAX_IE_SAMPLINGRATE: if (len == 2) ies->samplingrate = ReadU16(d); break;
    case IAX_IE_CAUSECODE: if (len == 1) ies->causecode = d[0]; break;
    case IAX_IE_ENCRYPTION: if (len == 2) ies->encryption = ReadU16(d); break;
    case IAX_IE_CODEC_PREFS: ies->codec_prefs = Text(d); break;
    case IAX_IE_RR_JITTER: if (len == 4) ies->rr_jitter = ReadU32(d); break;
    case IAX_IE_RR_LOSS: if (len == 4) ies->rr_loss = ReadU32(d); break;
    case IAX_IE_RR_PKTS: if (len == 4) ies->rr_pkts = ReadU32(d); break;
    case IAX_IE_RR_DELAY: if (len == 2) ies->rr_delay = ReadU16(d); break;
    case IAX_IE_RR_DROPPED: if (len == 4) ies->rr_dropped = ReadU32(d); break;
    case IAX_IE_RR_OOO: if (len == 4) ies->rr_ooo = ReadU32(d); break;
    default:
        // 0, the provisioning elements (sent only), 44 and unknown numbers.
        break;
    }
}

}  // namespace

int iax_ie_put(iax2_ie_buffer* buffer, int number, const void* data, int length)
{
    if (!buffer || length < 0 || length > kMaxElementData || buffer->used < 0)
        return -1;
    if (buffer->used + 2 + length > IAX_IE_BUFFER_SIZE)
        return -1;
    unsigned char* out = buffer->data + buffer->used;
    out[0] = static_cast<unsigned char>(number);
    out[1] = static_cast<unsigned char>(length);
    if (length > 0 && data)
        std::memcpy(out + 2, data, static_cast<size_t>(length));
    else if (length > 0)
        std::memset(out + 2, 0, static_cast<size_t>(length));
    buffer->used += 2 + length;
    return 0;
}

int iax_ie_put_empty(iax2_ie_buffer* buffer, int number)
{
    return iax_ie_put(buffer, number, nullptr, 0);
}

int iax_ie_put_u8(iax2_ie_buffer* buffer, int number, uint8_t value)
{
    return iax_ie_put(buffer, number, &value, 1);
}

int iax_ie_put_u16(iax2_ie_buffer* buffer, int number, uint16_t value)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return iax_ie_put(buffer, number, bytes, 2);
}

int iax_ie_put_u32(iax2_ie_buffer* buffer, int number, uint32_t value)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return iax_ie_put(buffer, number, bytes, 4);
}

int iax_ie_put_text(iax2_ie_buffer* buffer, int number, const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(kMaxElementData))
        return -1;
    return iax_ie_put(buffer, number, text, static_cast<int>(length));
}

int iax_ie_put_addr(iax2_ie_buffer* buffer, int number, const sockaddr_in* address)
{
    unsigned char bytes[IAX_APPARENT_ADDR_LEN] = {};
    bytes[0] = AF_INET & 0xff;  // the family as a little-endian 16-bit value
    bytes[1] = (AF_INET >> 8) & 0xff;
    if (address) {
        // sin_port and sin_addr already hold network order.
        std::memcpy(bytes + 2, &address->sin_port, 2);
        std::memcpy(bytes + 4, &address->sin_addr.s_addr, 4);
    }
    return iax_ie_put(buffer, number, bytes, static_cast<int>(sizeof bytes));
}

int iax_ie_parse(iax2_ies* ies, unsigned char* data, int length)
{
    std::memset(ies, 0, sizeof *ies);
    ies->callington = -1;
    ies->callingtns = -1;
    ies->callingpres = -1;
    ies->msgcount = -1;
    ies->firmwarever = -1;
    if (!data || length < 0)
        return length == 0 ? 0 : -1;

    int pos = 0;
    while (length - pos >= 2) {
        int number = data[pos];
        int len = data[pos + 1];
        if (len > length - pos - 2)
            return -1;
        StoreElement(ies, number, data + pos + 2, len);
        // The number byte directly follows the previous element's data: zeroing
        // it terminates that element's text in place.
        data[pos] = 0;
        pos += 2 + len;
    }
    data[pos] = 0;
    return pos == length ? 0 : -1;
}

uint8_t iax_pack_subclass(uint32_t value)
{
    if (value < 0x80)
        return static_cast<uint8_t>(value);
    for (int bit = 7; bit <= 30; ++bit)
        if (value == (1u << bit))
            return static_cast<uint8_t>(0x80 | bit);
    return 0;
}

uint32_t iax_unpack_subclass(uint8_t packed)
{
    if (packed & 0x80)
        return 1u << (packed & 0x1f);
    return packed;
}
