// Received pages decoded row by row: MH pages coded in the test and MR pages
// coded by spandsp's T.4 transmitter decode to their bitmaps; damaged rows are
// found and counted as spandsp's T.4 receiver counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fax/fax_doc_writer.h"
#include "fax/g3_page.h"
#include "fax/t4_row_decoder.h"

#include "fax_document_fixtures.h"
#include "spandsp_t4_coder.h"

namespace {

using namespace fax_doc_test;

struct Decoded {
    std::vector<Bytes> rows;
    int bad = 0;
};

Decoded DecodeAll(const Bytes& octets, int width, bool twoDimensional)
{
    Decoded d;
    T4RowDecoder decoder(octets.data(), octets.size(), width, twoDimensional);
    Bytes row(static_cast<size_t>((width + 7) / 8));
    for (;;) {
        T4RowDecoder::Result r = decoder.Next(row.data());
        if (r == T4RowDecoder::kEnd)
            break;
        if (r == T4RowDecoder::kBadRow) {
            ++d.bad;
            d.rows.emplace_back();
        } else {
            d.rows.push_back(row);
        }
    }
    return d;
}

struct Bitmap {
    const char* name;
    int width;
    int rows;
    std::function<bool(int, int)> black;
};

std::vector<Bitmap> Bitmaps()
{
    return {
        {"white", 1728, 50, [](int, int) { return false; }},
        {"black", 1728, 50, [](int, int) { return true; }},
        {"first pixel black", 1728, 3, [](int x, int) { return x == 0; }},
        {"last pixel black", 1728, 3, [](int x, int) { return x == 1727; }},
        {"checkerboard", 1728, 40, [](int x, int y) { return (x + y) % 2 == 1; }},
        {"text", 1728, 400, Text},
        // Row y: y white pixels then black: every run length of both colours.
        {"every run length", 1728, 1729, [](int x, int y) { return x >= y; }},
        {"300 dpi width", 2592, 60, [](int x, int y) { return (x / 7 + y / 3) % 3 == 0; }},
        {"1200 dpi width", 10368, 12, [](int x, int y) { return x > 2600 + y * 500 && x < 8000; }},
    };
}

TEST(T4RowDecoder, OneDimensionalPagesDecodeToTheirBitmaps)
{
    for (const Bitmap& b : Bitmaps()) {
        SCOPED_TRACE(b.name);
        Decoded d = DecodeAll(CodePage(b.width, b.rows, b.black), b.width, false);
        EXPECT_EQ(d.bad, 0);
        ASSERT_EQ(d.rows.size(), static_cast<size_t>(b.rows));
        for (int y = 0; y < b.rows; ++y)
            ASSERT_EQ(d.rows[static_cast<size_t>(y)], PackedRow(b.width, y, b.black)) << "row " << y;
    }
}

TEST(T4RowDecoder, PagesEndAtRtcAndIgnoreWhatSurroundsThem)
{
    auto black = [](int x, int y) { return (x / 9 + y) % 4 == 0; };
    Bytes page = CodePage(1728, 5, black);
    struct Case {
        const char* name;
        Bytes octets;
        size_t rows;
    };
    Bytes noise = {0x5A, 0x3C, 0xFF};  // before the first EOL: not a row
    Bytes leading = noise;
    leading.insert(leading.end(), page.begin(), page.end());
    Bytes trailing = page;
    trailing.insert(trailing.end(), {0xFF, 0x12, 0x34, 0x80});  // after RTC: not rows
    Bytes noRtc(page.begin(), page.end() - 9);                    // RTC cut off
    Bytes filled;
    {
        // Fill bits before each EOL, as a sender pads short rows to its scan time.
        T4Writer w;
        for (int y = 0; y < 5; ++y) {
            w.Bits(0, 13);
            w.Eol();
            w.Row(1728, [&](int x) { return black(x, y); });
        }
        w.Rtc();
        filled = w.Octets();
    }
    const std::vector<Case> cases = {
        {"plain", page, 5},
        {"noise before the first EOL", leading, 5},
        {"octets after RTC", trailing, 5},
        {"no RTC", noRtc, 5},
        {"fill before every EOL", filled, 5},
        {"nothing", {}, 0},
        {"no EOL at all", {0xFF, 0xFF, 0x01}, 0},
        {"EOLs only", [] { T4Writer w; w.Rtc(); w.Rtc(); return w.Octets(); }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = DecodeAll(c.octets, 1728, false);
        EXPECT_EQ(d.bad, 0);
        ASSERT_EQ(d.rows.size(), c.rows);
        for (size_t y = 0; y < c.rows; ++y)
            EXPECT_EQ(d.rows[y], PackedRow(1728, static_cast<int>(y), black));
    }
}

TEST(T4RowDecoderSpandsp, TwoDimensionalPagesDecodeToTheirBitmaps)
{
    for (const Bitmap& b : Bitmaps()) {
        if (b.width > 2592)
            continue;  // beyond what spandsp's transmitter sends
        for (float yres : {196.0f, 98.0f}) {
            SCOPED_TRACE(std::string(b.name) + (yres > 100 ? " fine" : " standard"));
            Bytes coded = SpandspCoded(SpandspSource(b.width, b.rows, yres, b.black), T4_COMPRESSION_ITU_T4_2D);
            ASSERT_FALSE(coded.empty());
            Decoded d = DecodeAll(coded, b.width, true);
            EXPECT_EQ(d.bad, 0);
            ASSERT_EQ(d.rows.size(), static_cast<size_t>(b.rows));
            for (int y = 0; y < b.rows; ++y)
                ASSERT_EQ(d.rows[static_cast<size_t>(y)], PackedRow(b.width, y, b.black)) << "row " << y;
        }
    }
}

struct SpandspCount {
    int rows = 0;
    int bad = 0;
    int longest = 0;
};

int IgnoreRow(void*, const uint8_t*, size_t)
{
    return 0;
}

SpandspCount SpandspDecode(const Bytes& octets, int width, int encoding)
{
    SpandspCount c;
    std::string file = TempPath("t4_row_decoder_spandsp_rx.tif");
    t4_rx_state_t* rx = t4_rx_init(nullptr, file.c_str(), T4_COMPRESSION_ITU_T4_1D);
    EXPECT_NE(rx, nullptr);
    if (!rx)
        return c;
    t4_rx_set_rx_encoding(rx, encoding);
    t4_rx_set_image_width(rx, width);
    t4_rx_set_row_write_handler(rx, IgnoreRow, nullptr);
    t4_rx_start_page(rx);
    t4_rx_put_chunk(rx, octets.data(), static_cast<int>(octets.size()));
    t4_rx_end_page(rx);
    t4_stats_t stats{};
    t4_rx_get_transfer_statistics(rx, &stats);
    c.rows = stats.length;
    c.bad = stats.bad_rows;
    c.longest = stats.longest_bad_row_run;
    t4_rx_release(rx);
    t4_rx_free(rx);
    return c;
}

TEST(T4RowDecoderSpandsp, DamagedRowsAreCountedAsSpandspCountsThemAndRepaired)
{
    struct Case {
        const char* name;
        std::set<int> damaged;
        Damage damage;
        std::set<int> bad;  // the rows that do not decode
    };
    const std::vector<Case> cases = {
        {"10th and 11th rows, a code that does not exist", {9, 10}, Damage::kInvalidCode, {9, 10}},
        {"10th and 11th rows, too short", {9, 10}, Damage::kShort, {9, 10}},
        // Codes after the full width change no pixel: the rows are whole.
        {"10th and 11th rows, codes past the width", {9, 10}, Damage::kLong, {}},
        {"first row", {0}, Damage::kInvalidCode, {0}},
        {"last row", {39}, Damage::kShort, {39}},
        {"scattered and a run of three", {3, 20, 21, 22, 30}, Damage::kInvalidCode, {3, 20, 21, 22, 30}},
    };
    auto black = [](int x, int y) { return Text(x, y + 3) || (x == 700 + y); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes coded = CodePage(1728, 40, black, c.damaged, c.damage);
        SpandspCount expected = SpandspDecode(coded, 1728, T4_COMPRESSION_ITU_T4_1D);

        G3Page page(0, t30_resolution::R15_1, 0);
        page.data = coded;
        std::unique_ptr<FaxPageImg> image = FaxDocWriter::DecodePage(page, FaxPageImg::kPacked, 0);
        EXPECT_EQ(image->BadRows(), expected.bad);
        EXPECT_EQ(image->LongestBadRun(), expected.longest);
        EXPECT_EQ(image->BadRows(), static_cast<int>(c.bad.size()));
        // A bad row repeats the last good one; white when none came before.
        Bytes last(216, 0);
        for (int y = 0; y < 40; ++y) {
            Bytes want = c.bad.count(y) ? last : PackedRow(1728, y, black);
            ASSERT_EQ(Bytes(image->Row(y), image->Row(y) + 216), want) << "row " << y;
            last = want;
        }
        // Padded white to the fine page length.
        EXPECT_EQ(image->Rows(), 2286);
        EXPECT_EQ(Bytes(image->Row(2285), image->Row(2285) + 216), Bytes(216, 0));
    }
}

// Where each EOL of a coded page ends (the bit after its 1), found bit by bit.
std::vector<size_t> EolEnds(const Bytes& octets)
{
    std::vector<size_t> ends;
    int zeros = 0;
    for (size_t i = 0; i < octets.size() * 8; ++i) {
        if ((octets[i / 8] >> (i % 8)) & 1) {
            if (zeros >= 11)
                ends.push_back(i + 1);
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    return ends;
}

void OverwriteBits(Bytes& octets, size_t position, const std::string& bits)
{
    for (size_t i = 0; i < bits.size(); ++i) {
        size_t p = position + i;
        auto mask = static_cast<uint8_t>(1 << (p % 8));
        octets[p / 8] = static_cast<uint8_t>(bits[i] == '1' ? octets[p / 8] | mask : octets[p / 8] & ~mask);
    }
}

TEST(T4RowDecoderSpandsp, DamagedTwoDimensionalRowsAreRepairedUntilTheNextOneDimensionalRow)
{
    // At fine resolution every fourth row is coded alone (K = 4): rows 9 and
    // 10 are coded against the rows before them and row 12 starts afresh.
    // Row 11 is read against the repaired row 10, all the receiver has.
    Bitmap b{"text", 1728, 40, [](int x, int y) { return Text(x, y + 5); }};
    Bytes coded = SpandspCoded(SpandspSource(b.width, b.rows, 196.0f, b.black), T4_COMPRESSION_ITU_T4_2D);
    std::vector<size_t> ends = EolEnds(coded);
    ASSERT_GE(ends.size(), 40u);
    // An extension code (uncompressed mode), which neither side takes.
    for (int row : {9, 10}) {
        ASSERT_EQ((coded[ends[static_cast<size_t>(row)] / 8] >> (ends[static_cast<size_t>(row)] % 8)) & 1, 0)
            << "row " << row << " is coded in two dimensions";
        OverwriteBits(coded, ends[static_cast<size_t>(row)] + 1, "0000001111");
    }
    // spandsp 0.0.6 is no oracle here: it counts one bad row and hands out
    // rows 9 to 11 unlike any row of the source.
    G3Page page(1, t30_resolution::R15_1, 0);
    page.data = coded;
    std::unique_ptr<FaxPageImg> image = FaxDocWriter::DecodePage(page, FaxPageImg::kPacked, 0);
    EXPECT_EQ(image->BadRows(), 2);
    EXPECT_EQ(image->LongestBadRun(), 2);
    Bytes row8 = PackedRow(1728, 8, b.black);
    EXPECT_EQ(Bytes(image->Row(9), image->Row(9) + 216), row8);
    EXPECT_EQ(Bytes(image->Row(10), image->Row(10) + 216), row8);
    for (int y = 12; y < 40; ++y)
        ASSERT_EQ(Bytes(image->Row(y), image->Row(y) + 216), PackedRow(1728, y, b.black)) << "row " << y;
}

}  // namespace
