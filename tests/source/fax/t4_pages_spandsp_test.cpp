// Pages coded by the page store, decoded by spandsp's T.4 receiver: every row
// comes back as it was sent, none is bad.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"
#include "fax/t4_pages.h"

#include "fax_test_log.h"

namespace {

using fax_test::Quiet;

using Bytes = std::vector<uint8_t>;

// A page from a function of (column, row) that is true for black pels.
fax_chunk* Draw(int width, int rows, const std::function<bool(int, int)>& black)
{
    int octets = width / 8;
    fax_chunk* page = fax_chunk_new(octets, rows);
    for (int y = 0; y < rows; ++y)
        for (int o = 0; o < octets; ++o) {
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b)
                if (!black(o * 8 + b, y))
                    v = static_cast<uint8_t>(v | (1 << b));
            page->data[static_cast<size_t>(y) * static_cast<size_t>(octets) + static_cast<size_t>(o)] = v;
        }
    return page;
}

// Glyph-sized blocks of random pels in text lines: the runs a letter makes.
bool Text(int x, int y)
{
    int line = y / 24, inLine = y % 24, glyph = x / 12, inGlyph = x % 12;
    if (inLine >= 16 || inGlyph >= 10 || x < 96 || x >= 1632)
        return false;
    uint32_t h = static_cast<uint32_t>(line * 7919 + glyph * 104729 + (inLine / 2) * 31 + inGlyph / 2);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 7) < 3;
}

struct Decoded {
    std::vector<Bytes> rows;
    int badRows = -1;
    int length = -1;
};

int CollectRow(void* user, const uint8_t* buf, size_t len)
{
    if (len > 0)
        static_cast<Decoded*>(user)->rows.emplace_back(buf, buf + len);
    return 0;
}

// spandsp hands out rows with the first pel in the most significant bit and
// 1 for black: the mirror of our page bitmaps.
Bytes AsSpandspRow(const fax_chunk* page, int row)
{
    Bytes out;
    const uint8_t* p = page->data + static_cast<size_t>(row) * static_cast<size_t>(page->length);
    for (int i = 0; i < page->length; ++i)
        out.push_back(static_cast<uint8_t>(~rev[p[i]]));
    return out;
}

Decoded Decode(const uint8_t* doc, int length, int width)
{
    Decoded d;
    // The receiver wants a file name; with a row handler it never writes it.
    std::string file = ::testing::TempDir() + "t4_pages_spandsp.tif";
    t4_rx_state_t* rx = t4_rx_init(nullptr, file.c_str(), T4_COMPRESSION_ITU_T4_1D);
    EXPECT_NE(rx, nullptr);
    if (!rx)
        return d;
    t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(rx, width);
    t4_rx_set_row_write_handler(rx, CollectRow, &d);
    t4_rx_start_page(rx);
    t4_rx_put_chunk(rx, doc, length);
    t4_rx_end_page(rx);
    t4_stats_t stats{};
    t4_rx_get_transfer_statistics(rx, &stats);
    d.badRows = stats.bad_rows;
    d.length = stats.length;
    t4_rx_release(rx);
    t4_rx_free(rx);
    return d;
}

TEST(T4PagesSpandsp, CodedPagesDecodeToTheirBitmaps)
{
    struct Case {
        const char* name;
        int width;
        int rows;
        std::function<bool(int, int)> black;
    };
    const std::vector<Case> cases = {
        {"white", 1728, 2286, [](int, int) { return false; }},
        {"black", 1728, 2286, [](int, int) { return true; }},
        {"checkerboard", 1728, 2286, [](int x, int y) { return (x + y) % 2 == 1; }},
        {"random text", 1728, 2286, Text},
        // Row y: a white run of y pels and a black run of the rest: every
        // run length of both colours, every code up to 1728.
        {"every run length", 1728, 1729, [](int x, int y) { return x >= y; }},
        // Runs of 1728 to 2560 pels of either colour take the extended
        // make-up codes.
        {"wide rows", 2560, 2 * 833,
         [](int x, int y) { return y % 2 ? x < 1728 + y / 2 : x >= 1728 + y / 2; }},
    };
    for (const Case& c : cases)
        for (int rowsLimit : {T4_ROWS_FINE, T4_ROWS_STANDARD}) {
            std::string name = std::string(c.name) + (rowsLimit == T4_ROWS_FINE ? ", fine" : ", standard");
            fax_chunk* page = Draw(c.width, c.rows, c.black);
            fax_chunk* copy = fax_chunk_new(page->length, page->rows);
            std::copy(page->data, page->data + static_cast<size_t>(page->length) * static_cast<size_t>(page->rows),
                      copy->data);
            lnode* queue = nullptr;
            lputend(&queue, copy);
            t4_pages store{};
            ASSERT_EQ(t4_pages_open(&store, Quiet, queue, copy->rows), 1);
            pages_init(&store, 0, 14400 * 10);
            t4_pages_set_page_size(&store, rowsLimit, c.width);
            int length = 0;
            const uint8_t* doc = t4_pages_next(&store, &length);
            ASSERT_NE(doc, nullptr) << name;

            Decoded d = Decode(doc, length, c.width);
            int step = rowsLimit == T4_ROWS_FINE ? 1 : 2;
            int expectedRows = std::min(rowsLimit, (c.rows + step - 1) / step);
            EXPECT_EQ(d.badRows, 0) << name;
            ASSERT_EQ(static_cast<int>(d.rows.size()), expectedRows) << name;
            int wrong = 0;
            for (int i = 0; i < expectedRows; ++i)
                if (d.rows[static_cast<size_t>(i)] != AsSpandspRow(page, i * step))
                    ++wrong;
            EXPECT_EQ(wrong, 0) << name;
            t4_pages_free(&store);
            fax_chunk_free(page);
        }
}

}  // namespace
