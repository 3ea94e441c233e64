// One-dimensional T.4 coding of queued page bitmaps.
#include "fax/t4_pages.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fax/t4_codes.h"

namespace {

// Fill arithmetic is done in thousandths of a bit.
constexpr int kFillScale = 1000;
// A fill remainder of this many thousandths or more counts as a whole bit.
constexpr int kFillRoundUp = 501;
// Slack behind a row copy so that run scanning may load 8 octets anywhere.
constexpr int kScanSlack = 8;

bool Grow(t4_pages* s, int needBits)
{
    while (static_cast<long long>(s->bit_count) + needBits >= static_cast<long long>(s->size) * 8) {
        long long size = static_cast<long long>(s->size) + T4_PAGE_BUFFER_STEP;
        if (size > INT32_MAX / 8) {
            fax_log_printf(s->log, "realloc failed\n");
            fax_log_printf(s->log, "page buffer exceeded\n");
            return false;
        }
        fax_log_printf(s->log, "realloc-ing page buffer, len=%d\n", static_cast<int>(size));
        auto* grown = static_cast<uint8_t*>(std::realloc(s->buffer, static_cast<size_t>(size)));
        if (!grown) {
            fax_log_printf(s->log, "realloc failed\n");
            fax_log_printf(s->log, "page buffer exceeded\n");
            return false;
        }
        s->buffer = grown;
        s->size = static_cast<int>(size);
    }
    return true;
}

// Octets are filled from their least significant bit, and the octet that
// holds the next bit always has its unused high bits clear: a code is ORed
// into it and the octets after it are written whole.
void PutBits(t4_pages* s, uint32_t lsbFirst, int bits)
{
    int pos = s->bit_count;
    uint8_t* p = s->buffer + (pos >> 3);
    int shift = pos & 7;
    uint32_t v = lsbFirst << shift;
    p[0] = static_cast<uint8_t>(p[0] | (v & 0xFF));
    for (int k = 1; k * 8 < shift + bits; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
    s->bit_count = pos + bits;
    if ((s->bit_count & 7) == 0)
        s->buffer[s->bit_count >> 3] = 0;
}

// Writes codes one at a time, growing the buffer as each one needs.
class CheckedWriter {
public:
    explicit CheckedWriter(t4_pages* s) : s_(s) {}

    bool Code(const t4_code& code)
    {
        if (!Grow(s_, code.bits))
            return false;
        s_->line_bits += code.bits;
        PutBits(s_, code.lsb, code.bits);
        return true;
    }

    // A run of single 0 fill bits, written as one piece.
    bool Zeros(int bits)
    {
        if (bits <= 0)
            return true;
        if (!Grow(s_, bits))
            return false;
        s_->line_bits += bits;
        int end = s_->bit_count + bits;
        int first = (s_->bit_count >> 3) + 1;
        int last = end >> 3;
        if (last >= first)
            std::memset(s_->buffer + first, 0, static_cast<size_t>(last - first + 1));
        s_->bit_count = end;
        return true;
    }

    int LineBits() const { return s_->line_bits; }
    void StartLine() { s_->line_bits = 0; }
    void Finish() {}

private:
    t4_pages* s_;
};

// Writes a row whose every code is known to fit without growing the buffer:
// the codes gather in a register and reach the buffer four octets at a time.
class FastWriter {
public:
    explicit FastWriter(t4_pages* s) : s_(s), lineBits_(s->line_bits)
    {
        int pos = s->bit_count;
        out_ = s->buffer + (pos >> 3);
        pending_ = pos & 7;
        acc_ = out_[0] & ((1u << pending_) - 1);
    }

    bool Code(const t4_code& code)
    {
        lineBits_ += code.bits;
        acc_ |= static_cast<uint64_t>(code.lsb) << pending_;
        pending_ += code.bits;
        Spill();
        return true;
    }

    bool Zeros(int bits)
    {
        if (bits <= 0)
            return true;
        lineBits_ += bits;
        while (bits > 0) {
            int n = std::min(bits, 32);
            pending_ += n;
            bits -= n;
            Spill();
        }
        return true;
    }

    int LineBits() const { return lineBits_; }
    void StartLine() { lineBits_ = 0; }

    // Stores what is left and keeps the next octet's unused bits clear.
    void Finish()
    {
        s_->line_bits = lineBits_;
        int octets = (pending_ + 7) / 8;
        for (int i = 0; i < octets; ++i)
            out_[i] = static_cast<uint8_t>(acc_ >> (8 * i));
        s_->bit_count = static_cast<int>(out_ - s_->buffer) * 8 + pending_;
        if ((s_->bit_count & 7) == 0)
            s_->buffer[s_->bit_count >> 3] = 0;
    }

private:
    void Spill()
    {
        if (pending_ < 32)
            return;
        for (int i = 0; i < 4; ++i)
            out_[i] = static_cast<uint8_t>(acc_ >> (8 * i));
        out_ += 4;
        acc_ >>= 32;
        pending_ -= 32;
    }

    t4_pages* s_;
    uint8_t* out_;      // the octet that holds the first pending bit
    uint64_t acc_;      // pending bits, the first in bit 0
    int pending_;
    int lineBits_ = 0;  // the store's line bits, kept in a register
};

const t4_code& Eol()
{
    return t4_code_table[T4_WHITE][t4_code_index(T4_RUN_EOL)];
}

// Make-up codes as long as the run needs them, each exact one followed by a
// terminating code of 0, then the terminating code of what is left.
template <typename Writer>
bool WriteRun(Writer& w, int run, int colour)
{
    const t4_code* table = t4_code_table[colour];
    // Runs below 64 take one terminating code; it sits at run + 2, behind
    // the fill and EOL entries.
    if (run < 64)
        return w.Code(table[run + 2]);
    do {
        const t4_code& code = table[run < 64 ? run + 2 : t4_code_index(run)];
        bool exact = code.run == run;
        if (!w.Code(code))
            return false;
        if (exact && run >= 64 && !w.Code(table[2]))
            return false;
        run -= code.run;
    } while (run > 0);
    return true;
}

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// The first pel at or after `pos` that is not of `colour` (1 white), or the
// width. Pels are read 64 at a time; the row copy is padded white.
int RunEnd(const uint8_t* row, int pos, int width, int colour)
{
    while (pos < width) {
        int shift = pos & 7;
        uint64_t w = Load64(row + (pos >> 3)) >> shift;
        if (!colour)
            w = ~w;
        int avail = 64 - shift;
        int n = std::min(std::countr_one(w), avail);
        pos += n;
        if (n < avail)
            break;
    }
    return std::min(pos, width);
}

// EOL, the runs alternating from white, then fill up to the minimum
// scan-line time. False when the EOL could not be written.
template <typename Writer>
bool CodeRow(t4_pages* s, Writer& w, const uint8_t* row)
{
    if (!w.Code(Eol()))
        return false;
    w.StartLine();
    int pos = 0;
    int colour = T4_WHITE;
    for (;;) {
        int end = RunEnd(row, pos, s->width, colour);
        if (!WriteRun(w, end - pos, colour))
            return true;  // the row ends early; a failing EOL fails the page
        if (end >= s->width)
            break;
        pos = end;
        colour ^= 1;
    }
    int t = w.LineBits() * kFillScale + T4_EOL_BITS * kFillScale;
    if (t < s->fill) {
        int d = s->fill - t;
        if (d % kFillScale >= kFillRoundUp)
            d += kFillScale - d % kFillScale;
        w.Zeros(d / kFillScale);
    }
    return true;
}

// The most bits a row can take: an EOL, a white run of 0, at most 6 bits a
// pel (a white run of 1) and the fill.
long long RowBitsBound(const t4_pages* s)
{
    return T4_EOL_BITS + 8 + 6LL * std::max(s->width, 0) + std::max(s->fill, 0) / kFillScale + 1;
}

bool CodeRow(t4_pages* s, const uint8_t* row)
{
    // Rows that cannot reach the end of the buffer skip the per-code check;
    // the others grow it exactly where each code needs it.
    if (s->bit_count + RowBitsBound(s) < static_cast<long long>(s->size) * 8) {
        FastWriter w(s);
        bool ok = CodeRow(s, w, row);
        w.Finish();
        return ok;
    }
    CheckedWriter w(s);
    return CodeRow(s, w, row);
}

bool WriteEol(t4_pages* s)
{
    CheckedWriter w(s);
    return w.Code(Eol());
}

bool WriteZeros(t4_pages* s, int bits)
{
    CheckedWriter w(s);
    return w.Zeros(bits);
}

}  // namespace

int t4_pages_open(t4_pages* store, fax_log_func log_func, lnode* queue, int first_rows)
{
    std::memset(store, 0, sizeof *store);
    store->log = fax_log_new(log_func);
    fax_log_name(store->log, "t4", nullptr);
    fax_log_printf(store->log, "malloc-ing page buffer, len=%d\n", T4_PAGE_BUFFER_STEP);
    store->buffer = static_cast<uint8_t*>(std::malloc(T4_PAGE_BUFFER_STEP));
    if (!store->buffer) {
        fax_log_printf(store->log, "malloc failed\n");
        fax_log_free(store->log);
        store->log = nullptr;
        return 0;
    }
    store->size = T4_PAGE_BUFFER_STEP;
    store->queue = queue;
    store->first_rows = first_rows;
    store->rows_limit = T4_ROWS_FINE;
    store->width = T4_WIDTH_A4;
    return 1;
}

void pages_init(t4_pages* store, int, int fill)
{
    fax_log_printf(store->log, "pages_init\n");
    store->fill = fill;
    store->bit_count = 0;
    fax_log_printf(store->log, "fill0 = %d\n", fill);
    fax_log_printf(store->log, "end of pages_init\n");
}

void t4_pages_set_page_size(t4_pages* store, int rows_limit, int width)
{
    store->rows_limit = rows_limit;
    store->width = width;
}

int t4_pages_more(const t4_pages* store)
{
    return store->queue != nullptr;
}

const uint8_t* t4_pages_next(t4_pages* store, int* length)
{
    store->bit_count = 0;
    store->buffer[0] = 0;
    store->read_pos = 0;
    store->doc_len = 0;
    void* item = nullptr;
    if (!lget(&store->queue, &item)) {
        fax_log_printf(store->log, "no pages left!\n");
        return nullptr;
    }
    auto* page = static_cast<fax_chunk*>(item);
    fax_log_printf(store->log, "page: %u %u\n", static_cast<unsigned>(page->length) * 8,
                   static_cast<unsigned>(page->rows));

    int width = std::max(store->width, 0);
    int rowOctets = (width + 7) / 8;
    int copyOctets = std::min(page->length, rowOctets);
    // Pels beyond the row's own bits count as white.
    auto* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowOctets + kScanSlack)));
    if (!row) {
        fax_chunk_free(page);
        return nullptr;
    }
    // Pages are made at fine resolution; a standard-resolution DCS gets every
    // second row so that the page keeps its height on the far end's sheet.
    int step = store->rows_limit <= T4_ROWS_STANDARD ? 2 : 1;
    bool ok = true;
    for (int i = 0, r = 0; ok && i < store->rows_limit && r < page->rows; ++i, r += step) {
        std::memset(row, 0xFF, static_cast<size_t>(rowOctets + kScanSlack));
        if (copyOctets > 0)
            std::memcpy(row, page->data + static_cast<size_t>(r) * static_cast<size_t>(page->length),
                        static_cast<size_t>(copyOctets));
        ok = CodeRow(store, row);
    }
    std::free(row);
    for (int i = 0; ok && i < T4_RTC_EOLS; ++i)
        ok = WriteEol(store);
    if (ok)
        ok = WriteZeros(store, (8 - store->bit_count % 8) % 8);
    fax_chunk_free(page);
    if (!ok)
        return nullptr;
    fax_log_printf(store->log, "EOP\n");
    store->doc_len = store->bit_count / 8;
    fax_log_printf(store->log, "doc_len: %d\n", store->doc_len);
    *length = store->doc_len;
    return store->buffer;
}

void t4_pages_free(t4_pages* store)
{
    std::free(store->buffer);
    store->buffer = nullptr;
    store->size = 0;
    fax_chunk_queue_flush(&store->queue);
    fax_log_free(store->log);
    store->log = nullptr;
}

int pages_ecm_callback(t4_pages* store, uint8_t* dest, int n)
{
    int left = store->doc_len - store->read_pos;
    int count = std::clamp(n, 0, std::max(left, 0));
    if (count > 0)
        std::memcpy(dest, store->buffer + store->read_pos, static_cast<size_t>(count));
    store->read_pos += count;
    return count;
}

int t4_pages_read_done(const t4_pages* store)
{
    return store->read_pos >= store->doc_len;
}
