// Pages coded by the page store, decoded by spandsp's T.4 receiver: every row
// comes back as it was sent, none is bad.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"
#include "fax/t4_pages.h"

#include "fax_test_log.h"
#include "fax_test_pages.h"

namespace {

using fax_test::AsSpandspRow;
using fax_test::Decoded;
using fax_test::Draw;
using fax_test::Quiet;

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
        {"random text", 1728, 2286, [](int x, int y) { return fax_test::Text(x, y); }},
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

            Decoded d = fax_test::DecodeT4(doc, length, c.width);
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
