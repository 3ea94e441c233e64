// Decodes a received T.4 page (MH or MR) row by row, each row on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The page is split at its EOLs first and every piece between two of them is
// decoded alone, so a damaged row costs that row and never shifts the rows
// after it. Octets carry the first coded bit in their least significant bit,
// as the receiver collects them.
//
// A value used by one thread; it reads the caller's octets, which must stay
// valid while it is used.
class T4RowDecoder {
public:
    enum Result {
        kRow,     // a row decoded
        kBadRow,  // a row that does not decode
        kEnd,     // no more rows: the data ended, or RTC (six EOLs) was met
    };

    // The widest row any resolution of a received page has (1200 dpi A4).
    static constexpr int kMaxWidth = 10368;

    // `twoDimensional`: every EOL is followed by a tag bit, 1 for a row coded
    // in one dimension and 0 for one coded against the row before. A width
    // outside 1..kMaxWidth decodes no row.
    T4RowDecoder(const uint8_t* octets, size_t count, int width, bool twoDimensional);

    // The next row into `row` ((width + 7) / 8 octets, first pixel in the
    // most significant bit, 1 = black). After kBadRow `row` is untouched and
    // the next two-dimensional row is read against the last good one.
    Result Next(uint8_t* row);

private:
    bool Bit(size_t position) const { return (m_octets[position >> 3] >> (position & 7)) & 1; }
    // The bit position of the 1 that ends the next EOL at or after `from`
    // (eleven or more 0 bits from `from` on, then a 1), or m_bits.
    size_t FindEol(size_t from) const;
    bool AnyOne(size_t from, size_t to) const;
    // 13 bits from `position` on, first in bit 0; bits at or past `end` read 0.
    unsigned Peek(size_t position, size_t end) const;

    bool DecodeOneDimensional(size_t from, size_t end);
    bool DecodeTwoDimensional(size_t from, size_t end);
    // One run of a colour (make-up codes and the terminating code); -1 when
    // no code matches or the codes pass `end`.
    int ReadRun(size_t& position, size_t end, int colour) const;
    // Adds a change of colour at `position`; two at one place cancel.
    void AddChange(int position);
    void Render(uint8_t* row) const;

    const uint8_t* m_octets;
    size_t m_bits;
    int m_width;
    bool m_twoDimensional;
    size_t m_position = 0;     // the bit after the EOL that ended the last piece
    bool m_started = false;    // the first EOL was found
    bool m_ended = false;
    int m_emptyPieces = 0;     // empty pieces in a row since the last row
    bool m_rowsSeen = false;
    std::vector<int> m_reference;  // changes of colour of the last good row
    std::vector<int> m_current;    // changes of colour of the row being decoded
};
