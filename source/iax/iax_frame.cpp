// IAX2 frame headers: every number big-endian, flags in the top bits of the call numbers.
#include "iax/iax_frame.h"

#include "iax/iax_protocol.h"

namespace {

void PutU16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

uint16_t GetU16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

int iax_write_full_header(unsigned char* out, size_t room, const iax2_full_header* h)
{
    if (!out || !h || room < IAX_FULL_HEADER_LEN)
        return -1;
    PutU16(out, static_cast<uint16_t>(IAX_FLAG_FULL | (h->source_callno & IAX_CALLNO_MASK)));
    PutU16(out + 2, static_cast<uint16_t>((h->retransmission ? IAX_FLAG_RETRANS : 0) |
                                          (h->dest_callno & IAX_CALLNO_MASK)));
    PutU16(out + 4, static_cast<uint16_t>(h->ts >> 16));
    PutU16(out + 6, static_cast<uint16_t>(h->ts));
    out[8] = h->oseqno;
    out[9] = h->iseqno;
    out[10] = h->frame_type;
    out[11] = h->packed_subclass;
    return static_cast<int>(IAX_FULL_HEADER_LEN);
}

int iax_write_mini_header(unsigned char* out, size_t room, const iax2_mini_header* h)
{
    if (!out || !h || room < IAX_MINI_HEADER_LEN)
        return -1;
    PutU16(out, static_cast<uint16_t>(h->source_callno & IAX_CALLNO_MASK));
    PutU16(out + 2, h->ts);
    return static_cast<int>(IAX_MINI_HEADER_LEN);
}

int iax_read_full_header(const unsigned char* in, size_t length, iax2_full_header* h)
{
    if (!in || !h || length < IAX_FULL_HEADER_LEN || !(in[0] & 0x80))
        return -1;
    uint16_t first = GetU16(in);
    uint16_t second = GetU16(in + 2);
    h->source_callno = first & IAX_CALLNO_MASK;
    h->dest_callno = second & IAX_CALLNO_MASK;
    h->retransmission = (second & IAX_FLAG_RETRANS) ? 1 : 0;
    h->ts = (static_cast<uint32_t>(GetU16(in + 4)) << 16) | GetU16(in + 6);
    h->oseqno = in[8];
    h->iseqno = in[9];
    h->frame_type = in[10];
    h->packed_subclass = in[11];
    return 0;
}

int iax_read_mini_header(const unsigned char* in, size_t length, iax2_mini_header* h)
{
    if (!in || !h || length < IAX_MINI_HEADER_LEN || (in[0] & 0x80))
        return -1;
    h->source_callno = GetU16(in) & IAX_CALLNO_MASK;
    h->ts = GetU16(in + 2);
    return 0;
}
