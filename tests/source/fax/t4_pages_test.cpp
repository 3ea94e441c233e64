// The page store: rows through the T.4 coder bit by bit, fill, RTC, row
// limits, buffer growth, the page queue and reading the coded page.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/t4_pages.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::Logged;

using Bytes = std::vector<uint8_t>;

// Written in line order, first bit leftmost. Bits() lists the coded octets in the same order, so
// an expected page is just code strings joined together.
const std::string kEol = "000000000001";

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The coded page as a string of bits in line order: each octet from bit 0.
std::string Bits(const uint8_t* doc, int length)
{
    std::string out;
    out.reserve(static_cast<size_t>(length) * 8);
    for (int i = 0; i < length; ++i)
        for (int b = 0; b < 8; ++b)
            out += (doc[i] >> b) & 1 ? '1' : '0';
    return out;
}

// Zeros fill the last octet, and a string already on an octet boundary stays as it is. One white
// A4 row gives 12 + 17 + 72 = 101 bits, so three zeros follow the RTC.
std::string PadToOctet(std::string bits)
{
    while (bits.size() % 8)
        bits += '0';
    return bits;
}

// Pels are given as text, 'W' white and 'B' black, repeated to fill rows.
Bytes Row(const std::string& pels, int octets = FAX_PAGE_ROW_OCTETS)
{
    // Octets start at zero, which is all black, and only 'W' sets a bit. Bit 0 of an octet is its
    // leftmost pel. The pattern must not be empty, since its size is the divisor that repeats it.
    Bytes row(static_cast<size_t>(octets), 0);
    for (int i = 0; i < octets * 8; ++i)
        if (pels[static_cast<size_t>(i) % pels.size()] == 'W')
            row[static_cast<size_t>(i / 8)] = static_cast<uint8_t>(row[static_cast<size_t>(i / 8)] | (1 << (i % 8)));
    return row;
}

// Lays the runs end to end from column 0 and leaves the rest of the row white, so {{'B', 1}} is
// one black pel and 1727 white ones.
Bytes RowOf(std::initializer_list<std::pair<char, int>> runs, int octets = FAX_PAGE_ROW_OCTETS)
{
    std::string pels;
    for (auto [colour, n] : runs)
        pels += std::string(static_cast<size_t>(n), colour);
    // Without this, Row() would repeat the runs across the row instead of leaving the remainder
    // white. Runs past the row's end are cut off here.
    pels.resize(static_cast<size_t>(octets) * 8, 'W');
    return Row(pels, octets);
}

// Rows are placed at a stride of the given octets, so no row may be longer than that. An empty
// list makes a page with no rows.
fax_chunk* Page(const std::vector<Bytes>& rows, int octets = FAX_PAGE_ROW_OCTETS)
{
    fax_chunk* page = fax_chunk_new(octets, static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), page->data + r * static_cast<size_t>(octets));
    return page;
}

// A store holding the given pages, closed when the test ends.
class Store {
public:
    explicit Store(std::vector<fax_chunk*> pages)
    {
        // The collected lines are shared by all stores. Clearing them keeps Logged() from matching
        // a line left by an earlier case of the same loop.
        fax_test::Lines().clear();
        lnode* queue = nullptr;
        for (fax_chunk* page : pages)
            lputend(&queue, page);
        // The queued pages now belong to the store, and the tests don't free them. An empty list
        // has no first page to take a row count from, so 0 is passed.
        EXPECT_EQ(t4_pages_open(&store, Collect, queue, pages.empty() ? 0 : pages[0]->rows), 1);
    }
    ~Store() { t4_pages_free(&store); }
    // A copy would hold the same buffer and queue, and both destructors would free them.
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Codes the next page at the given size and fill; the bits, or "none".
    std::string Next(int rowsLimit = T4_ROWS_FINE, int fill = 0, int width = T4_WIDTH_A4)
    {
        // The fill and the page size are set again for each page, before it is coded, so one store
        // can code its pages with different settings.
        pages_init(&store, 0, fill);
        t4_pages_set_page_size(&store, rowsLimit, width);
        // Starts at a value no coded page has, so a length that was never written fails the
        // comparison with doc_len.
        int length = -1;
        const uint8_t* doc = t4_pages_next(&store, &length);
        if (!doc)
            return "none";
        EXPECT_EQ(length, store.doc_len);
        return Bits(doc, length);
    }

    t4_pages store{};
};

// Has to stand below kEol: globals of one source file are initialised in the order they are
// defined, and Repeat() reads kEol here.
const std::string kRtc = Repeat(kEol, T4_RTC_EOLS);

// White 2, black 2, fifteen times, then white 1668: 100 bits of codes.
Bytes HundredBitRow()
{
    return RowOf({{'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2},
                  {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2},
                  {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}, {'W', 2}, {'B', 2}});
}
// Fifteen pairs of 4 + 2 bits make 90. The last white run of 1668 is make-up 1664 (6 bits) and
// terminating 4 (4 bits), which brings the row to 100.
const std::string kHundredBitCodes = Repeat("0111" "11", 15) + "011000" "1011";

TEST(T4Coder, RowsAreCodedWithTheT4Codes)
{
    struct Case {
        const char* name;
        Bytes row;
        std::string codes;  // after the row's EOL
    };
    // Codes alternate in colour and begin with white, so a row that starts black opens with a
    // white run of 0. A run of 64 or more is a make-up code and then a terminating code, even when
    // nothing remains: black 128 is make-up 128 and black 0. The 100-octet row is 800 black pels,
    // 768 + 32, and then white to column 1728, which is 928 = 896 + 32.
    const std::vector<Case> cases = {
        {"all white: make-up 1728, terminating 0", Row("W"), "010011011" "00110101"},
        {"first pel black: white run 0 first", RowOf({{'B', 1}}), "00110101" "010" "011000" "00110100"},
        {"one black pel at column 1727", RowOf({{'W', 1727}, {'B', 1}}), "011000" "00110100" "010"},
        {"alternating pels", Row("WB"), Repeat("000111" "010", 864)},
        {"long runs: white 100, black 1628", RowOf({{'W', 100}, {'B', 1628}}),
         "11011" "00010101" "0000001011011" "000011001100"},
        {"all black: black make-up 1728 and 0", Row("B"), "00110101" "0000001100101" "0000110111"},
        {"exact make-ups of both colours", RowOf({{'W', 64}, {'B', 128}}),
         "11011" "00110101" "000011001000" "0000110111" "010011001" "00110101"},
        {"a short row is white after its octets", Row("B", 100), "00110101" "0000001001100" "000001101010" "011010011" "00011011"},
        {"a hundred bits of codes", HundredBitRow(), kHundredBitCodes},
    };
    for (const Case& c : cases) {
        int octets = static_cast<int>(c.row.size());
        // The page is as wide as the row under test, so the 100-octet case really is a narrow
        // page.
        Store store({Page({c.row}, octets)});
        EXPECT_EQ(store.Next(), PadToOctet(kEol + c.codes + kRtc)) << c.name;
    }
}

TEST(T4Coder, FillBitsStretchEachRowToTheMinimumScanLineTime)
{
    struct Case {
        const char* name;
        Bytes row;
        std::string codes;
        int fill;  // bit rate x minimum scan-line time in ms
        int fillBits;
    };
    // The least number of bits in a row is fill / 1000, and the EOL counts towards it. 9600 x 20
    // gives 192 bits; 12 of EOL and 100 of codes leave 80 to fill, while a white row of 12 + 17
    // leaves 163. With 500 more the quotient is 192.5 and still gives 192, with 501 more it gives
    // 193.
    const std::vector<Case> cases = {
        {"9600 bit/s 20 ms: 100 code bits get 80", HundredBitRow(), kHundredBitCodes, 9600 * 20, 80},
        {"9600 bit/s 20 ms: white row", Row("W"), "010011011" "00110101", 9600 * 20, 163},
        {"14400 bit/s 40 ms: white row", Row("W"), "010011011" "00110101", 14400 * 40, 547},
        {"half a bit is dropped", HundredBitRow(), kHundredBitCodes, 9600 * 20 + 500, 80},
        {"more than half a bit is one more", HundredBitRow(), kHundredBitCodes, 9600 * 20 + 501, 81},
        {"a row longer than the minimum", Row("WB"), Repeat("000111" "010", 864), 14400 * 40, 0},
        {"exactly the minimum", HundredBitRow(), kHundredBitCodes, 112 * 1000, 0},
        {"no minimum", Row("W"), "010011011" "00110101", 0, 0},
    };
    for (const Case& c : cases) {
        Store store({Page({c.row, c.row})});
        std::string line = kEol + c.codes + std::string(static_cast<size_t>(c.fillBits), '0');
        // Two equal rows show that the fill follows every row, the last one included, and that the
        // RTC gets none.
        EXPECT_EQ(store.Next(T4_ROWS_FINE, c.fill), PadToOctet(line + line + kRtc)) << c.name;
        EXPECT_TRUE(Logged("t4/0:\tfill0 = " + std::to_string(c.fill) + "\n")) << c.name;
    }
}

TEST(T4Coder, PageOfNoRowsIsRtcAlone)
{
    Store store({Page({})});
    // Six EOLs of 12 bits are 72 bits, exactly 9 octets, so no padding is needed.
    EXPECT_EQ(store.Next(), kRtc);
    EXPECT_EQ(store.store.doc_len, 9);
    EXPECT_TRUE(Logged("t4/0:\tpage: 1728 0\n"));
    EXPECT_TRUE(Logged("t4/0:\tEOP\n"));
    EXPECT_TRUE(Logged("t4/0:\tdoc_len: 9\n"));
}

TEST(T4Coder, RowsPastTheLimitAreNotCodedAndStandardTakesEverySecondRow)
{
    // Even rows white, odd rows black: a page coded from even rows only is
    // all white rows.
    struct Case {
        const char* name;
        int rows;
        int rowsLimit;
        bool everyRow;  // else only the even rows
        int codedRows;
    };
    // Standard takes rows 0, 2, 4 and so on, so an odd count rounds up: 3 rows give 2, and 2285
    // give 1143. The limit applies to coded rows: 2400 rows would give 1200 but stop at 1143.
    const std::vector<Case> cases = {
        {"fine, 2400 rows", 2400, T4_ROWS_FINE, true, 2286},
        {"fine, 2286 rows", 2286, T4_ROWS_FINE, true, 2286},
        {"fine, 3 rows", 3, T4_ROWS_FINE, true, 3},
        {"standard, 2400 rows", 2400, T4_ROWS_STANDARD, false, 1143},
        {"standard, 2286 rows", 2286, T4_ROWS_STANDARD, false, 1143},
        {"standard, 2285 rows", 2285, T4_ROWS_STANDARD, false, 1143},
        {"standard, 3 rows", 3, T4_ROWS_STANDARD, false, 2},
        {"standard, 1 row", 1, T4_ROWS_STANDARD, false, 1},
    };
    const std::string white = kEol + "010011011" "00110101";
    const std::string black = kEol + "00110101" "0000001100101" "0000110111";
    for (const Case& c : cases) {
        std::vector<Bytes> rows;
        for (int r = 0; r < c.rows; ++r)
            rows.push_back(Row(r % 2 ? "B" : "W"));
        Store store({Page(rows)});
        std::string expected;
        // The condition covers the whole "or": a standard page expects white throughout, a fine
        // page white and black in turn. A single black row in a standard page would mean an odd
        // row was taken.
        for (int r = 0; r < c.codedRows; ++r)
            expected += !c.everyRow || r % 2 == 0 ? white : black;
        EXPECT_EQ(store.Next(c.rowsLimit), PadToOctet(expected + kRtc)) << c.name;
    }
}

TEST(T4Coder, BufferGrowsPastItsFirstStep)
{
    // Alternating pels take 7776 bits a row: 300 rows are over 290 kB.
    const int rows = 300;
    Store store({Page(std::vector<Bytes>(rows, Row("WB")))});
    std::string line = kEol + Repeat("000111" "010", 864);
    std::string expected = PadToOctet(Repeat(line, rows) + kRtc);
    EXPECT_EQ(store.Next(), expected);
    // With its EOL a row is 7788 bits; 300 rows and the RTC make 2336472 bits, or 292059 octets.
    EXPECT_EQ(store.store.doc_len, static_cast<int>(expected.size() / 8));
    EXPECT_TRUE(Logged("t4/0:\tmalloc-ing page buffer, len=65536\n"));
    EXPECT_TRUE(Logged("t4/0:\trealloc-ing page buffer, len=131072\n"));
    // Growth goes in steps of 65536. Four steps hold 262144 octets, too few for this page, and
    // five hold 327680, so a sixth must not be logged.
    EXPECT_TRUE(Logged("t4/0:\trealloc-ing page buffer, len=327680\n"));
    EXPECT_FALSE(Logged("t4/0:\trealloc-ing page buffer, len=393216\n"));
}

TEST(T4Pages, PagesComeInOrderAndTheStoreRunsDry)
{
    // The second page is narrower and has another row count, so anything carried over from the
    // first would show in its bits.
    Store store({Page({Row("W")}), Page({Row("B", 100), Row("B", 100)}, 100)});
    EXPECT_TRUE(t4_pages_more(&store.store));
    EXPECT_EQ(store.Next(), PadToOctet(kEol + "010011011" "00110101" + kRtc));
    EXPECT_TRUE(Logged("t4/0:\tpage: 1728 1\n"));
    EXPECT_TRUE(t4_pages_more(&store.store));
    std::string black = kEol + "00110101" "0000001001100" "000001101010" "011010011" "00011011";
    EXPECT_EQ(store.Next(), PadToOctet(black + black + kRtc));
    // The logged width is that of the page itself, 100 octets or 800 pels, although the rows are
    // coded out to 1728.
    EXPECT_TRUE(Logged("t4/0:\tpage: 800 2\n"));
    EXPECT_FALSE(t4_pages_more(&store.store));
    EXPECT_EQ(store.Next(), "none");
    EXPECT_TRUE(Logged("t4/0:\tno pages left!\n"));
    // Checks order as well as presence: the buffer is allocated before pages_init writes its first
    // line.
    EXPECT_EQ((std::vector<std::string>{fax_test::Lines().begin(), fax_test::Lines().begin() + 4}),
              (std::vector<std::string>{"t4/0:\tmalloc-ing page buffer, len=65536\n", "t4/0:\tpages_init\n",
                                        "t4/0:\tfill0 = 0\n", "t4/0:\tend of pages_init\n"}));
}

TEST(T4Pages, CodedPageIsReadInPiecesToItsEnd)
{
    Store store({Page(std::vector<Bytes>(40, Row("WB")))});
    std::string bits = store.Next();
    ASSERT_NE(bits, "none");
    // Coding a page does not count as reading it; only the reads below move towards the end.
    EXPECT_FALSE(t4_pages_read_done(&store.store));
    std::string read;
    uint8_t piece[256];
    int pieces = 0;
    // A result of 0 ends the loop. A negative one would keep it running, so the assertion inside
    // stops the test.
    while (int n = pages_ecm_callback(&store.store, piece, static_cast<int>(sizeof piece))) {
        ASSERT_GT(n, 0);
        read += Bits(piece, n);
        ++pieces;
    }
    EXPECT_EQ(read, bits);
    // Rounded up, so each piece but the last must be full. The page is 38949 octets: 152 pieces of
    // 256 and one of 37.
    EXPECT_EQ(pieces, (store.store.doc_len + 255) / 256);
    EXPECT_TRUE(t4_pages_read_done(&store.store));
    // Reading again after the end still gives 0.
    EXPECT_EQ(pages_ecm_callback(&store.store, piece, 1), 0);
}

TEST(FaxChunk, SizesAndCopies)
{
    struct Case {
        const char* name;
        int length;
        int rows;
        bool made;
    };
    // Zero rows is a valid page, while negative sizes are refused. 65536 x 32768 is 2^31, one more
    // than INT_MAX, so the product has to be checked without overflowing an int.
    const std::vector<Case> cases = {
        {"A4 row page", FAX_PAGE_ROW_OCTETS, 2286, true},
        {"no rows", FAX_PAGE_ROW_OCTETS, 0, true},
        {"negative length", -1, 1, false},
        {"negative rows", 1, -1, false},
        {"past INT_MAX octets", 65536, 32768, false},
    };
    for (const Case& c : cases) {
        fax_chunk* chunk = fax_chunk_new(c.length, c.rows);
        EXPECT_EQ(chunk != nullptr, c.made) << c.name;
        if (chunk) {
            EXPECT_EQ(chunk->length, c.length);
            EXPECT_EQ(chunk->rows, c.rows);
        }
        // Also reached with null for the refused sizes.
        fax_chunk_free(chunk);
    }
    lnode* queue = nullptr;
    const uint8_t octets[] = {1, 2, 3};
    EXPECT_EQ(fax_chunk_queue_put(&queue, octets, 3), 1);
    // An empty chunk is queued like any other, even with a null source.
    EXPECT_EQ(fax_chunk_queue_put(&queue, nullptr, 0), 1);
    void* item = nullptr;
    ASSERT_EQ(lget(&queue, &item), 1);
    auto* first = static_cast<fax_chunk*>(item);
    // The queue gives chunks back in the order they were put, so the three octets come out before
    // the empty chunk.
    EXPECT_EQ(Bytes(first->data, first->data + first->length), Bytes({1, 2, 3}));
    fax_chunk_free(first);
    // The empty chunk is still queued; the flush removes it and leaves the queue pointer null.
    fax_chunk_queue_flush(&queue);
    EXPECT_EQ(queue, nullptr);
}

}  // namespace
