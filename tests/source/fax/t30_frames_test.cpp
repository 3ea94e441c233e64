// What both T.30 sides share: the identifier as sent, DIS/DCS bit numbering,
// command buffers and the modem table's searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/fax_mode.h"
#include "fax/hdlc.h"
#include "fax/t30_frames.h"
#include "fax/t30_modes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Characters as T.30 carries them: last first, bit-reversed, then spaces.
Bytes Ident(const std::string& text)
{
    // Builds the expected octets separately from the code under test. The final resize pads short
    // texts; it would also cut a longer one, but at its end, which holds the first characters, so
    // the callers pass 20 at most.
    Bytes out;
    for (auto it = text.rbegin(); it != text.rend(); ++it)
        out.push_back(symtab[static_cast<uint8_t>(*it)]);
    out.resize(T30_IDENT_LEN, symtab[' ']);
    return out;
}

TEST(T30Frames, IdentifierAsSent)
{
    struct Case {
        const char* name;
        const char* text;
        Bytes expected;
    };
    const Case cases[] = {
        {"short", "+49 30 1234", Ident("+49 30 1234")},
        {"exactly 20", "12345678901234567890", Ident("12345678901234567890")},
        {"longer: its first 20 characters", "123456789012345678901234", Ident("12345678901234567890")},
        {"empty: 20 spaces", "", Bytes(T30_IDENT_LEN, symtab[' '])},
        {"none: 20 spaces", nullptr, Bytes(T30_IDENT_LEN, symtab[' '])},
    };
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the comparison: all 20 octets must be written by the
        // call, even for an empty or null text.
        uint8_t ident[T30_IDENT_LEN];
        t30_identifier_set(ident, c.text);
        EXPECT_EQ(Bytes(ident, ident + T30_IDENT_LEN), c.expected) << c.name;
    }
    EXPECT_EQ(symtab['1'], 0x8C);  // '1' is 0x31, sent 1,0,0,0,1,1,0,0
}

// Bit n is in octet (n - 1) / 8, counted from 0, under the mask 0x80 >> ((n - 1) % 8). Bit 11 is
// thus 0x20 of 0x77, which is set. Bit 0, and bits past the 48 given here, read as 0.
TEST(T30Frames, BitsAreNumberedFromTheFirstOctetsTopBit)
{
    const Bytes dis = {0x20, 0x77, 0x5F, 0x01, 0x01, 0xF9};
    struct Case {
        int bit;
        int value;
    };
    const Case cases[] = {{1, 0}, {3, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 0}, {14, 1}, {15, 1}, {16, 1},
                          {17, 0}, {24, 1}, {41, 1}, {45, 1}, {46, 0}, {48, 1}, {49, 0}, {0, 0}, {200, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(t30_bit(dis.data(), static_cast<int>(dis.size()), c.bit), c.value) << c.bit;
    // Bits 11 to 14 are read with bit 11 as the highest: 1, 1, 0, 1 make 0xD. With a length of one
    // octet those bits are absent and the code is 0.
    EXPECT_EQ(t30_rate_bits(dis.data(), static_cast<int>(dis.size())), 0xD);
    EXPECT_EQ(t30_rate_bits(dis.data(), 1), 0);
}

TEST(T30Frames, CommandBuffers)
{
    t30_frame_words out{};
    t30_words_reset(&out);
    EXPECT_EQ(out.count, 2);
    const uint8_t dcn = T30_FCF_DCN;
    ASSERT_EQ(t30_words_append(&out, 1, &dcn, 1), 1);
    // Two opening flags, then address, control, FCF and two check words, then two closing flags: 9
    // words. A frame with n octets of data adds n + 6.
    EXPECT_EQ(out.count, 2 + 5 + 2);
    EXPECT_EQ(out.words[2], HDLC_ADDRESS);
    EXPECT_EQ(out.words[3], HDLC_CONTROL_FINAL);
    EXPECT_EQ(out.words[4], T30_FCF_DCN);
    EXPECT_EQ(out.words[7], HDLC_FLAG_WORD);
    // A frame is refused when it cannot keep its two closing flags.
    std::vector<uint8_t> big(HDLC_BUFFER_WORDS - out.count - 5, 0x55);
    // After the 9 words in use, this data of HDLC_BUFFER_WORDS - 14 octets needs 6 words more than
    // its size, one over the capacity. The refusal must leave the count as it was; with one octet
    // less the frame fills the buffer exactly.
    EXPECT_EQ(t30_words_append(&out, 0, big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(out.count, 9);
    big.pop_back();
    EXPECT_EQ(t30_words_append(&out, 0, big.data(), static_cast<int>(big.size())), 1);
    EXPECT_EQ(out.count, HDLC_BUFFER_WORDS);
}

TEST(T30Modes, TableAndSearches)
{
    // The extra element takes the terminating entry, which is disabled and has FAX_MODE_NIL as its
    // mode.
    t30_mode_entry table[T30_MODE_ENTRIES + 1];
    t30_modes_init(table);
    for (int i = 0; i < T30_MODE_ENTRIES; ++i)
        EXPECT_EQ(table[i].enabled, 1) << i;
    EXPECT_EQ(table[T30_MODE_ENTRIES].tcf_mode, FAX_MODE_NIL);
    EXPECT_EQ(table[T30_MODE_ENTRIES].enabled, 0);

    struct Case {
        const char* name;
        int from;
        int value;
        int dcs;  // t30_modes_find_dcs
        int dis;  // t30_modes_find_dis
    };
    // Searches begin at `from` and do not go back, and -1 means no match. The DCS search wants the
    // exact rate code, so 0x1 is found at 0 but not from 1. The DIS search takes an entry whose
    // modulation is offered, so the same value from 1 gives 1.
    const Case cases[] = {
        {"V.17 14400 code / all rates", 0, 0x1, 0, 0},
        {"from 1", 1, 0x1, -1, 1},
        {"V.29 9600 code / V.29 offered", 0, 0x8, 4, 4},
        {"V.29 7200 code / V.29 from the last V.29", 5, 0xC, 5, 5},
        {"V.27 ter 2400 code 0 / nothing offered", 0, 0x0, 7, -1},
        {"V.27 ter from 7", 7, 0x4, -1, 7},
        {"past the table", 8, 0xD, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t30_modes_find_dcs(table, c.from, c.value), c.dcs) << c.name;
        EXPECT_EQ(t30_modes_find_dis(table, c.from, c.value), c.dis) << c.name;
    }
    // A disabled entry is passed over: the search from 1, which gave 1 above, now gives 2.
    table[1].enabled = 0;
    EXPECT_EQ(t30_modes_find_dis(table, 1, 0x1), 2);
}

}  // namespace
