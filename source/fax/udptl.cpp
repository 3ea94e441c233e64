// UDPTL datagrams with redundancy: building, sending, receiving and recovery.
#include "fax/udptl.h"

#include <cstdlib>
#include <cstring>

namespace {

// The error-recovery choice of a datagram: 0 = redundancy; forward error
// correction (1) is neither sent nor understood.
constexpr uint8_t kRecoveryRedundancy = 0x00;

template <typename F>
void* FuncAddress(F func)
{
    void* address = nullptr;
    static_assert(sizeof func == sizeof address);
    std::memcpy(&address, &func, sizeof address);
    return address;
}

bool Grow(uint8_t** buf, int* alen, int needed)
{
    auto* grown = static_cast<uint8_t*>(std::realloc(*buf, static_cast<size_t>(needed)));
    if (!grown)
        return false;
    *buf = grown;
    *alen = needed;
    return true;
}

// Whether sequence number a comes after (or is) b, over the 16-bit wrap.
bool NotOlder(uint16_t a, uint16_t b)
{
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) >= 0;
}

void Deliver(udptl_state* s, const char* what, const udptl_rx_slot& slot)
{
    fax_log_printf(s->log, "calling %s (%p) for seq %hu", what, FuncAddress(s->rxf), slot.seq);
    if (s->rxf(s->rx_user, slot.seq, slot.buf, slot.len) != 0)
        fax_log_printf(s->log, "rxf (%p) returned non-zero, seq=%hu\n", FuncAddress(s->rxf), slot.seq);
}

int DefaultTx(void*, const uint8_t*, int)
{
    return -1;
}

int DefaultRx(void*, uint16_t, const uint8_t*, int)
{
    return 0;
}

}  // namespace

int udptl_put_length(uint8_t* buf, int* pos, int capacity, int n)
{
    if (n < 0 || n > UDPTL_MAX_LENGTH)
        return 0;
    if (n >= 128) {
        if (capacity - *pos < 2)
            return 0;
        buf[(*pos)++] = static_cast<uint8_t>(0x80 | (n >> 8));
        buf[(*pos)++] = static_cast<uint8_t>(n & 0xFF);
    } else {
        if (capacity - *pos < 1)
            return 0;
        buf[(*pos)++] = static_cast<uint8_t>(n);
    }
    return 1;
}

int udptl_get_length(const uint8_t* buf, int* pos, int limit)
{
    if (*pos < 0 || *pos >= limit)
        return -1;
    int first = buf[*pos];
    if (first < 0x80) {
        *pos += 1;
        return first;
    }
    if (*pos + 1 >= limit)
        return -1;
    int n = ((first & 0x7F) << 8) | buf[*pos + 1];
    *pos += 2;
    return n;
}

int udptl_put_open_type(uint8_t* buf, int* pos, int capacity, const uint8_t* octets, int n)
{
    if (n <= 0 || n > UDPTL_MAX_LENGTH)
        return 0;
    int at = *pos;
    if (!udptl_put_length(buf, &at, capacity, n) || capacity - at < n)
        return 0;
    std::memcpy(buf + at, octets, static_cast<size_t>(n));
    *pos = at + n;
    return 1;
}

int udptl_get_open_type(const uint8_t* buf, int* pos, int limit, const uint8_t** octets, int* n)
{
    int at = *pos;
    int length = udptl_get_length(buf, &at, limit);
    if (length < 0)
        return 0;
    *n = length;
    if (length > limit - at)
        return 0;
    // An empty open type points at valid octets of this datagram, never at
    // whatever an earlier datagram left in the slot.
    *octets = buf + at;
    *pos = at + length;
    return 1;
}

int udptl_init(udptl_state* s, int redundancy, void* tx_user, void* rx_user, fax_log_func log_func,
               udptl_tx_func txf, udptl_rx_func rxf)
{
    std::memset(s, 0, sizeof *s);
    s->log = fax_log_new(log_func);
    s->out = static_cast<uint8_t*>(std::malloc(UDPTL_OUTPUT_BUFFER));
    if (!s->out) {
        fax_log_printf(s->log, "malloc failed, len=%d\n", UDPTL_OUTPUT_BUFFER);
        fax_log_free(s->log);
        s->log = nullptr;
        return 0;
    }
    s->out_alen = UDPTL_OUTPUT_BUFFER;
    // A datagram can repeat at most the 15 other entries of the ring.
    s->redundancy = static_cast<uint16_t>(redundancy < 0 ? 0 : redundancy > UDPTL_HISTORY - 1 ? UDPTL_HISTORY - 1 : redundancy);
    for (udptl_tx_entry& e : s->tx_history) {
        e.buf = static_cast<uint8_t*>(std::malloc(UDPTL_HISTORY_BUFFER));
        if (!e.buf) {
            fax_log_printf(s->log, "malloc failed, len=%d\n", UDPTL_HISTORY_BUFFER);
            udptl_free(s);
            return 0;
        }
        e.alen = UDPTL_HISTORY_BUFFER;
    }
    s->txf = txf ? txf : DefaultTx;
    s->rxf = rxf ? rxf : DefaultRx;
    s->tx_user = tx_user;
    s->rx_user = rx_user;
    return 1;
}

void udptl_free(udptl_state* s)
{
    for (udptl_tx_entry& e : s->tx_history) {
        std::free(e.buf);
        e.buf = nullptr;
        e.alen = 0;
    }
    std::free(s->out);
    s->out = nullptr;
    s->out_alen = 0;
    fax_log_free(s->log);
    s->log = nullptr;
}

int udptl_tx(udptl_state* s, const uint8_t* ifp, int length)
{
    if (length < 0 || (!ifp && length > 0))
        return 0;
    udptl_tx_entry& e = s->tx_history[s->tx_index];
    if (e.alen < length) {
        int old = e.alen;
        if (!Grow(&e.buf, &e.alen, length)) {
            fax_log_printf(s->log, "realloc failed, oldalen=%d, newalen=%d\n", old, length);
            return 0;
        }
    }
    if (length > 0)
        std::memcpy(e.buf, ifp, static_cast<size_t>(length));
    e.len = length;
    e.used = 1;

    int k = 0;
    while (k < s->redundancy && s->tx_history[(s->tx_index - k - 1 + UDPTL_HISTORY) % UDPTL_HISTORY].used)
        ++k;

    int needed = length + 16;
    for (int i = 1; i <= k; ++i)
        needed += s->tx_history[(s->tx_index - i + UDPTL_HISTORY) % UDPTL_HISTORY].len + 16;
    if (s->out_alen < needed) {
        int old = s->out_alen;
        if (!Grow(&s->out, &s->out_alen, needed)) {
            fax_log_printf(s->log, "realloc failed, oldlen=%d, newlen=%d\n", old, needed);
            return 0;
        }
    }

    int pos = 0;
    s->out[pos++] = static_cast<uint8_t>(s->tx_seq >> 8);
    s->out[pos++] = static_cast<uint8_t>(s->tx_seq & 0xFF);
    if (!udptl_put_open_type(s->out, &pos, s->out_alen, e.buf, length)) {
        fax_log_printf(s->log, "ifp encoding failed\n");
        return 0;
    }
    s->out[pos++] = kRecoveryRedundancy;
    if (!udptl_put_length(s->out, &pos, s->out_alen, k)) {
        fax_log_printf(s->log, "len encoding failed\n");
        return 0;
    }
    for (int i = 1; i <= k; ++i) {
        const udptl_tx_entry& r = s->tx_history[(s->tx_index - i + UDPTL_HISTORY) % UDPTL_HISTORY];
        if (!udptl_put_open_type(s->out, &pos, s->out_alen, r.buf, r.len))
            return 0;
    }
    s->out_len = pos;

    int result = 1;
    if (s->txf(s->tx_user, s->out, s->out_len) != 0) {
        fax_log_printf(s->log, "txf (%p) returned non-zero, seq=%hu\n", FuncAddress(s->txf), s->tx_seq);
        result = 0;
    }
    s->tx_seq = static_cast<uint16_t>(s->tx_seq + 1);
    s->tx_index = static_cast<uint16_t>((s->tx_index + 1) % UDPTL_HISTORY);
    return result;
}

int udptl_rx(udptl_state* s, const uint8_t* datagram, int length)
{
    if (!datagram || length < 2)
        return 0;
    uint16_t seq = static_cast<uint16_t>((datagram[0] << 8) | datagram[1]);
    int pos = 2;

    // At least the recovery octet and the count must follow the primary.
    udptl_rx_slot& primary = s->rx_slots[0];
    if (!udptl_get_open_type(datagram, &pos, length - 2, &primary.buf, &primary.len))
        return 0;
    primary.seq = seq;

    if (pos >= length || datagram[pos] != kRecoveryRedundancy || pos + 1 >= length)
        return 0;
    ++pos;
    int count = udptl_get_length(datagram, &pos, length);
    if (count < 0)
        return 0;
    if (count > UDPTL_HISTORY - 1)
        count = UDPTL_HISTORY - 1;
    for (int i = 1; i <= count; ++i) {
        udptl_rx_slot& slot = s->rx_slots[i];
        if (!udptl_get_open_type(datagram, &pos, length, &slot.buf, &slot.len)) {
            fax_log_printf(s->log, "difp returned false, red=%d\n", i);
            return 0;
        }
        slot.seq = static_cast<uint16_t>(seq - i);
    }

    // Numbers are compared over the wrap, so 0 follows 65535. Before the first
    // datagram nothing is expected: its copies count back to 0, never past it.
    bool current = !s->rx_started || NotOlder(seq, s->rx_expected);
    if (current) {
        for (int i = count; i >= 1; --i) {
            bool wanted = s->rx_started ? NotOlder(s->rx_slots[i].seq, s->rx_expected) : i <= seq;
            if (wanted)
                Deliver(s, "rxf", s->rx_slots[i]);
        }
        Deliver(s, "rxctx", primary);
        // A late or repeated datagram never moves the expected number back, so
        // the copies it carries are not delivered a second time later.
        s->rx_expected = static_cast<uint16_t>(seq + 1);
        s->rx_started = 1;
    }
    return 1;
}
