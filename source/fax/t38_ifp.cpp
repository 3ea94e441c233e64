// T.38 IFP packets: encoding, decoding and the receive sequence.
#include "fax/t38_ifp.h"

#include <cstring>

namespace {

// Largest extension values each choice knows (T.38 2002 numbering).
constexpr int kMaxIndicatorExtension = 6;   // V.33 14400 training
constexpr int kMaxDataTypeExtension = 5;    // V.33 14400
constexpr int kMaxFieldTypeExtension = 3;   // V.34 rate
constexpr int kFirstRangeIndicators = 16;
constexpr int kFirstRangeDataTypes = 9;
constexpr int kFirstRangeFieldTypes = 8;

int DefaultData(void* user, uint16_t seq, int data_type, int field_type, const uint8_t*, int length)
{
    auto* s = static_cast<t38_ifp_state*>(user);
    fax_log_printf(s->log, "default: got data - seq=%hu data=%d field=%d len=%d\n", seq, data_type, field_type,
                   length);
    return 0;
}

int DefaultIndicator(void* user, uint16_t seq, int indicator)
{
    auto* s = static_cast<t38_ifp_state*>(user);
    fax_log_printf(s->log, "default: seq=%hu indicator=%d\n", seq, indicator);
    return 0;
}

int DefaultMissing(void* user, uint16_t seq)
{
    auto* s = static_cast<t38_ifp_state*>(user);
    fax_log_printf(s->log, "default: seq=%hu missing sequence\n", seq);
    return 0;
}

int DefaultTx(void* user, const uint8_t*, int length)
{
    auto* s = static_cast<t38_ifp_state*>(user);
    fax_log_printf(s->log, "default: got %d octets of data\n", length);
    return 0;
}

// Moves the expected number past `seq`; false when the packet is late or a
// repeat. Compared over the wrap, so that 0 follows 65535 and a gap is never
// counted the long way round.
bool Sequence(t38_ifp_state* s, uint16_t seq)
{
    if (s->rx_started) {
        auto ahead = static_cast<int16_t>(static_cast<uint16_t>(seq - s->rx_expected));
        if (ahead < 0)
            return false;
        for (uint16_t missing = s->rx_expected; missing != seq; ++missing)
            s->missing_handler(s->rx_user, missing);
    }
    s->rx_started = 1;
    s->rx_expected = static_cast<uint16_t>(seq + 1);
    return true;
}

// 0 when the data packet was well formed; fields before a malformed one have
// been delivered.
int DecodeData(t38_ifp_state* s, uint16_t seq, const uint8_t* p, int length)
{
    int data_type;
    int pos;
    if (p[0] & 0x20) {
        if (length < 3)
            return -1;
        int v = ((p[0] & 0x0F) << 2) | (p[1] >> 6);
        if (v > kMaxDataTypeExtension)
            return -1;
        data_type = kFirstRangeDataTypes + v;
        pos = 2;
    } else {
        if (length < 2)
            return -1;
        data_type = (p[0] >> 1) & 0x0F;
        if (data_type >= kFirstRangeDataTypes)
            return -1;
        pos = 1;
    }
    if (!(p[0] & 0x80))
        return -1;
    int fields = p[pos++];
    for (int f = 0; f < fields; ++f) {
        if (pos >= length)
            return -1;
        uint8_t first = p[pos];
        int field_type;
        if (s->version0) {
            field_type = (first >> 4) & 0x07;
            pos += 1;
        } else if (first & 0x40) {
            if (pos + 1 >= length)
                return -1;
            int v = ((first & 0x0F) << 2) | (p[pos + 1] >> 6);
            if (v > kMaxFieldTypeExtension)
                return -1;
            field_type = kFirstRangeFieldTypes + v;
            pos += 2;
        } else {
            field_type = (first >> 3) & 0x07;
            pos += 1;
        }
        if (first & 0x80) {
            if (length - pos < 2)
                return -1;
            int field_length = ((p[pos] << 8) | p[pos + 1]) + 1;
            pos += 2;
            if (field_length > length - pos)
                return -1;
            s->data_handler(s->rx_user, seq, data_type, field_type, p + pos, field_length);
            pos += field_length;
        } else {
            s->data_handler(s->rx_user, seq, data_type, field_type, nullptr, 0);
        }
    }
    return 0;
}

int DecodeIndicator(t38_ifp_state* s, uint16_t seq, const uint8_t* p, int length)
{
    if (p[0] & 0x80)
        return -1;
    int indicator;
    if (p[0] & 0x20) {
        if (length < 2)
            return -1;
        int v = ((p[0] & 0x0F) << 2) | (p[1] >> 6);
        if (v > kMaxIndicatorExtension)
            return -1;
        indicator = kFirstRangeIndicators + v;
    } else {
        indicator = (p[0] >> 1) & 0x0F;
    }
    return s->indicator_handler(s->rx_user, seq, indicator) < 0 ? -1 : 0;
}

}  // namespace

int t38_ifp_init(t38_ifp_state* s, fax_log_func log_func, int version0)
{
    std::memset(s, 0, sizeof *s);
    s->log = fax_log_new(log_func);
    fax_log_name(s->log, "t38_ifp", nullptr);
    s->version0 = version0;
    s->rx_user = s;
    s->tx_user = s;
    s->tx = DefaultTx;
    s->data_handler = DefaultData;
    s->indicator_handler = DefaultIndicator;
    s->missing_handler = DefaultMissing;
    return s->log ? 0 : -1;
}

void t38_ifp_set_handlers(t38_ifp_state* s, t38_ifp_data_handler data, t38_ifp_indicator_handler indicator,
                          t38_ifp_missing_handler missing)
{
    if (data)
        s->data_handler = data;
    if (indicator)
        s->indicator_handler = indicator;
    if (missing)
        s->missing_handler = missing;
}

void t38_ifp_set_rx_user(t38_ifp_state* s, void* user)
{
    s->rx_user = user;
}

void t38_ifp_set_tx_user(t38_ifp_state* s, void* user)
{
    s->tx_user = user;
}

void t38_ifp_set_tx(t38_ifp_state* s, t38_ifp_tx_func tx)
{
    s->tx = tx ? tx : DefaultTx;
}

int t38_ifp_rx(t38_ifp_state* s, uint16_t seq, const uint8_t* octets, int length)
{
    if (!Sequence(s, seq))
        return 0;
    int result = -1;
    if (octets && length > 0)
        result = (octets[0] & 0x40) ? DecodeData(s, seq, octets, length) : DecodeIndicator(s, seq, octets, length);
    if (result < 0) {
        fax_log_printf(s->log, "t38_ifp_rx: got a bad PER frame\n");
        if (octets && length > 0)
            fax_log_hex(s->log, octets, length);
        return -1;
    }
    return 0;
}

int t38_ifp_tx_indicator(t38_ifp_state* s, int indicator)
{
    uint8_t buf[2];
    int length;
    if (indicator < 0 || indicator > kFirstRangeIndicators + kMaxIndicatorExtension)
        return -1;
    if (indicator < kFirstRangeIndicators) {
        buf[0] = static_cast<uint8_t>((indicator << 1) & 0x1E);
        length = 1;
    } else {
        int v = (indicator - kFirstRangeIndicators) & 0x3F;
        buf[0] = static_cast<uint8_t>(0x20 | (v >> 2));
        buf[1] = static_cast<uint8_t>((v & 0x03) << 6);
        length = 2;
    }
    return s->tx(s->tx_user, buf, length);
}

int t38_ifp_tx_data(t38_ifp_state* s, int data_type, int field_type, const uint8_t* octets, int length)
{
    uint8_t buf[T38_IFP_TX_BUFFER];
    int pos = 0;
    if (data_type < 0 || data_type > kFirstRangeDataTypes + kMaxDataTypeExtension || field_type < 0 || length < 0 ||
        (length > 0 && !octets))
        return -1;
    if (data_type < kFirstRangeDataTypes) {
        buf[pos++] = static_cast<uint8_t>(0xC0 | ((data_type << 1) & 0x1E));
    } else {
        int v = data_type - kFirstRangeDataTypes;
        buf[pos++] = static_cast<uint8_t>(0xE0 | ((v & 0x3C) >> 2));
        buf[pos++] = static_cast<uint8_t>(v << 6);
    }
    buf[pos++] = 1;  // one field
    uint8_t present = length != 0 ? 0x80 : 0x00;
    if (s->version0) {
        if (field_type >= kFirstRangeFieldTypes)
            return -1;
        buf[pos++] = static_cast<uint8_t>(present | ((field_type << 4) & 0x70));
    } else if (field_type < kFirstRangeFieldTypes) {
        buf[pos++] = static_cast<uint8_t>(present | ((field_type << 3) & 0x38));
    } else {
        int v = field_type - kFirstRangeFieldTypes;
        if (v > kMaxFieldTypeExtension)
            return -1;
        buf[pos++] = static_cast<uint8_t>(present | 0x40 | ((v & 0x3C) >> 2));
        buf[pos++] = static_cast<uint8_t>(v << 6);
    }
    if (length != 0) {
        if (pos + 2 + length > T38_IFP_MAX_PACKET)
            return -1;
        buf[pos++] = static_cast<uint8_t>((length - 1) >> 8);
        buf[pos++] = static_cast<uint8_t>((length - 1) & 0xFF);
        std::memcpy(buf + pos, octets, static_cast<size_t>(length));
        pos += length;
    }
    return s->tx(s->tx_user, buf, pos);
}

void t38_ifp_free(t38_ifp_state* s)
{
    fax_log_free(s->log);
    s->log = nullptr;
}
