// Decodes a received T.4 page (MH or MR) row by row, each row on its own.
#include "fax/t4_row_decoder.h"

#include <algorithm>
#include <cstring>

#include "fax/t4_codes.h"

namespace {

// EOL is eleven 0 bits and a 1; a longer run of 0 bits before it is fill.
constexpr int kEolZeros = 11;
// RTC is six EOLs in a row: five empty pieces between them end the page.
constexpr int kRtcEmptyPieces = 5;
// The longest one-dimensional code (black make-up codes) in bits.
constexpr int kPeekBits = 13;

struct RunCode {
    int16_t run;     // -1: no code
    uint8_t length;  // bits
};

// Lookups indexed by the next 13 bits, first bit in bit 0.
struct RunTables {
    RunCode codes[2][1 << kPeekBits];
    RunTables()
    {
        for (auto& colour : codes)
            for (auto& c : colour)
                c = {-1, 0};
        for (int colour = 0; colour < 2; ++colour)
            for (const t4_code& code : t4_code_table[colour]) {
                if (code.run < 0)
                    continue;  // fill and EOL never occur inside a row
                for (unsigned high = 0; high < (1u << (kPeekBits - code.bits)); ++high)
                    codes[colour][code.lsb | (high << code.bits)] = {code.run, code.bits};
            }
    }
};

const RunTables& Runs()
{
    static const RunTables tables;
    return tables;
}

enum Mode : int8_t { kInvalid, kPass, kHorizontal, kVertical, kExtension };

struct ModeCode {
    Mode mode;
    int8_t offset;   // a1 - b1 for vertical modes
    uint8_t length;  // bits
};

// Two-dimensional mode codes indexed by the next 7 bits, first bit in bit 0.
struct ModeTable {
    ModeCode codes[128];
    ModeTable()
    {
        for (auto& c : codes)
            c = {kInvalid, 0, 0};
        struct Entry {
            const char* bits;
            Mode mode;
            int8_t offset;
        };
        const Entry entries[] = {
            {"1", kVertical, 0},       {"011", kVertical, 1},      {"010", kVertical, -1},
            {"001", kHorizontal, 0},   {"0001", kPass, 0},         {"000011", kVertical, 2},
            {"000010", kVertical, -2}, {"0000011", kVertical, 3},  {"0000010", kVertical, -3},
            {"0000001", kExtension, 0},
        };
        for (const Entry& e : entries) {
            unsigned lsb = 0;
            auto length = static_cast<unsigned>(std::strlen(e.bits));
            for (unsigned i = 0; i < length; ++i)
                if (e.bits[i] == '1')
                    lsb |= 1u << i;
            for (unsigned high = 0; high < (1u << (7 - length)); ++high)
                codes[lsb | (high << length)] = {e.mode, e.offset, static_cast<uint8_t>(length)};
        }
    }
};

const ModeTable& Modes()
{
    static const ModeTable table;
    return table;
}

// Colours as the changes list alternates them, the row starting white: a
// change at an even index turns white to black. Flipped with ^ 1.
constexpr int kWhite = 0;

}  // namespace

T4RowDecoder::T4RowDecoder(const uint8_t* octets, size_t count, int width, bool twoDimensional)
    : m_octets(octets), m_bits(octets ? count * 8 : 0), m_width(width), m_twoDimensional(twoDimensional)
{
    if (width < 1 || width > kMaxWidth)
        m_ended = true;
    // Build the tables before the first row, not in the middle of a page.
    Runs();
    Modes();
}

size_t T4RowDecoder::FindEol(size_t from) const
{
    int zeros = 0;
    size_t position = from;
    while (position < m_bits && (position & 7)) {
        if (Bit(position)) {
            if (zeros >= kEolZeros)
                return position;
            zeros = 0;
        } else {
            ++zeros;
        }
        ++position;
    }
    while (position < m_bits) {
        unsigned octet = m_octets[position >> 3];
        if (octet == 0) {
            zeros += 8;
            position += 8;
            continue;
        }
        // Between two 1 bits of one octet lie at most six 0 bits: only the
        // octet's first 1 can end an EOL.
        int first = __builtin_ctz(octet);
        if (zeros + first >= kEolZeros)
            return position + static_cast<size_t>(first);
        zeros = 7 - (31 - __builtin_clz(octet));
        position += 8;
    }
    return m_bits;
}

bool T4RowDecoder::AnyOne(size_t from, size_t to) const
{
    for (size_t p = from; p < to; ++p) {
        if (!(p & 7) && p + 8 <= to) {
            if (m_octets[p >> 3])
                return true;
            p += 7;
            continue;
        }
        if (Bit(p))
            return true;
    }
    return false;
}

unsigned T4RowDecoder::Peek(size_t position, size_t end) const
{
    unsigned value = 0;
    size_t octet = position >> 3;
    int shift = static_cast<int>(position & 7);
    // Three octets always hold 13 bits from any offset.
    for (int i = 0; i < 3 && (octet + static_cast<size_t>(i)) * 8 < m_bits; ++i)
        value |= static_cast<unsigned>(m_octets[octet + static_cast<size_t>(i)]) << (8 * i);
    value >>= shift;
    if (end < position + kPeekBits) {
        size_t valid = end > position ? end - position : 0;
        value &= (1u << valid) - 1;
    }
    return value & ((1u << kPeekBits) - 1);
}

int T4RowDecoder::ReadRun(size_t& position, size_t end, int colour) const
{
    // The tables are indexed by the t4_colour values, black 0 and white 1.
    const RunCode* table = Runs().codes[colour == kWhite ? T4_WHITE : T4_BLACK];
    int run = 0;
    for (;;) {
        RunCode code = table[Peek(position, end)];
        if (code.run < 0 || position + code.length > end)
            return -1;
        position += code.length;
        run += code.run;
        if (run > m_width)
            return -1;
        if (code.run < 64)
            return run;
    }
}

void T4RowDecoder::AddChange(int position)
{
    if (!m_current.empty() && m_current.back() == position)
        m_current.pop_back();
    else
        m_current.push_back(position);
}

bool T4RowDecoder::DecodeOneDimensional(size_t from, size_t end)
{
    m_current.clear();
    size_t position = from;
    int a0 = 0;
    int colour = kWhite;
    while (a0 < m_width) {
        int run = ReadRun(position, end, colour);
        if (run < 0 || a0 + run > m_width)
            return false;
        a0 += run;
        if (a0 < m_width)
            AddChange(a0);
        colour ^= 1;
    }
    // Codes after the full width change no pixel of the row: ignored.
    return true;
}

bool T4RowDecoder::DecodeTwoDimensional(size_t from, size_t end)
{
    m_current.clear();
    // Three changes at the right edge stand for "none": b1 and b2 always exist.
    std::vector<int>& ref = m_reference;
    size_t references = ref.size();
    ref.insert(ref.end(), 3, m_width);
    size_t position = from;
    int a0 = -1;
    int colour = kWhite;
    size_t j = 0;
    bool good = true;
    while (a0 < m_width) {
        // b1: the first change of the reference row right of a0 to the
        // opposite colour; changes at even indices turn white to black.
        j = j >= 2 ? j - 2 : 0;
        if ((j & 1) != static_cast<size_t>(colour))
            ++j;
        while (ref[j] <= a0)
            j += 2;
        int b1 = ref[j];
        int b2 = ref[j + 1];

        ModeCode mode = Modes().codes[Peek(position, end) & 0x7F];
        if (mode.mode == kInvalid || mode.mode == kExtension || position + mode.length > end) {
            good = false;
            break;
        }
        position += mode.length;
        if (mode.mode == kPass) {
            a0 = b2;
        } else if (mode.mode == kHorizontal) {
            int start = std::max(a0, 0);
            int first = ReadRun(position, end, colour);
            int second = first < 0 ? -1 : ReadRun(position, end, colour ^ 1);
            if (second < 0 || start + first + second > m_width) {
                good = false;
                break;
            }
            int a1 = start + first;
            int a2 = a1 + second;
            if (a1 < m_width)
                AddChange(a1);
            if (a2 < m_width)
                AddChange(a2);
            a0 = a2;
        } else {
            int a1 = b1 + mode.offset;
            if (a1 < 0 || a1 > m_width || (a0 >= 0 && a1 <= a0)) {
                good = false;
                break;
            }
            if (a1 < m_width)
                AddChange(a1);
            a0 = a1;
            colour ^= 1;
        }
    }
    ref.resize(references);
    return good && a0 == m_width;
}

void T4RowDecoder::Render(uint8_t* row) const
{
    size_t octets = static_cast<size_t>(m_width + 7) / 8;
    std::memset(row, 0, octets);
    for (size_t i = 0; i < m_current.size(); i += 2) {
        int from = m_current[i];
        int to = i + 1 < m_current.size() ? m_current[i + 1] : m_width;
        if (from >= to)
            continue;
        // Black from `from` to `to` - 1: partial octets at both ends, whole ones between.
        int first = from >> 3, last = (to - 1) >> 3;
        auto head = static_cast<uint8_t>(0xFF >> (from & 7));
        auto tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
        if (first == last) {
            row[first] = static_cast<uint8_t>(row[first] | (head & tail));
        } else {
            row[first] = static_cast<uint8_t>(row[first] | head);
            std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
            row[last] = static_cast<uint8_t>(row[last] | tail);
        }
    }
}

T4RowDecoder::Result T4RowDecoder::Next(uint8_t* row)
{
    if (m_ended)
        return kEnd;
    if (!m_started) {
        // Anything before the first EOL is line noise or fill, not a row.
        size_t eol = FindEol(0);
        if (eol >= m_bits) {
            m_ended = true;
            return kEnd;
        }
        m_started = true;
        m_position = eol + 1;
    }
    for (;;) {
        size_t from = m_position;
        bool oneDimensional = true;
        if (m_twoDimensional) {
            if (from >= m_bits) {
                m_ended = true;
                return kEnd;
            }
            oneDimensional = Bit(from);
            ++from;
        }
        size_t eol = FindEol(from);
        size_t end = eol >= m_bits ? m_bits : eol - kEolZeros;
        bool last = eol >= m_bits;
        m_position = eol + 1;
        if (!AnyOne(from, end)) {
            if (last || (m_rowsSeen && ++m_emptyPieces >= kRtcEmptyPieces)) {
                m_ended = true;
                return kEnd;
            }
            continue;
        }
        m_emptyPieces = 0;
        m_rowsSeen = true;
        if (last)
            m_ended = true;
        bool good = oneDimensional ? DecodeOneDimensional(from, end) : DecodeTwoDimensional(from, end);
        if (!good)
            return kBadRow;
        Render(row);
        m_reference.swap(m_current);
        return kRow;
    }
}
