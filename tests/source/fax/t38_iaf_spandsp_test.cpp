// Our gateway with its T.30 engine against spandsp's T.38 terminal, calling
// and called, under a simulated clock: spandsp's phase E result, its
// transfer statistics and its TIFF files are the oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/t30_resolution.h"
#include "fax/t38_iaf.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_pages.h"

namespace {

using fax_test::OurTerminal;
using fax_test::SpandspTerminal;

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

// Three text blocks of their own and a mark per page; white below keeps the
// fax short.
PagePtr Letter(int seed, int rows = 2286)
{
    return PagePtr(fax_test::Draw(1728, rows,
                                  [seed](int x, int y) {
                                      if (y < 240)
                                          return fax_test::Text(x, y, seed);
                                      return y >= 500 + 30 * seed && y < 530 + 30 * seed && x >= 300 * seed &&
                                             x < 300 * seed + 200;
                                  }),
                   fax_chunk_free);
}

// A minute past the longest exchange here.
constexpr long kLimit = 8000L * 300;

TEST(T38IafSpandsp, SpandspCalledReceivesOurThreePages)
{
    std::vector<PagePtr> pages;
    for (int seed = 1; seed <= 3; ++seed)
        pages.push_back(Letter(seed));
    std::string rxFile = ::testing::TempDir() + "t38_iaf_spandsp_called.tif";
    std::remove(rxFile.c_str());

    OurTerminal ours(fax_test::PageQueue({pages[0].get(), pages[1].get(), pages[2].get()}), "+44 20 7946 0018");
    ASSERT_EQ(ours.InitResult(), 0);
    SpandspTerminal peer(false);
    t30_set_rx_file(peer.T30(), rxFile.c_str(), -1);
    t30_set_tx_ident(peer.T30(), "spandsp called");

    long periods = fax_test::RunLink(ours, peer, kLimit);
    ASSERT_TRUE(ours.Ended() && peer.Ended()) << "still running after " << periods / 8000 << " s";
    ours.Done();
    EXPECT_EQ(peer.PhaseE(), T30_ERR_OK);
    EXPECT_EQ(ours.Result(), 1);
    EXPECT_EQ(ours.Page(), 3);
    EXPECT_STREQ(t30_get_rx_ident(peer.T30()), "+44 20 7946 0018");
    t30_stats_t stats{};
    t30_get_transfer_statistics(peer.T30(), &stats);
    EXPECT_EQ(stats.pages_rx, 3);
    EXPECT_EQ(stats.error_correcting_mode, 0);
    EXPECT_EQ(stats.bit_rate, 12000);

    std::vector<fax_test::Rows> received = fax_test::ReadFaxTiff(rxFile);
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(received[i] == fax_test::AsSpandspRows(pages[i].get())) << "page " << i + 1;
}

TEST(T38IafSpandsp, SpandspCallingSendsItsTwoPagesToUs)
{
    struct Case {
        const char* name;
        bool fine;
    };
    const Case cases[] = {{"fine", true}, {"standard", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PagePtr> pages;
        for (int seed = 4; seed <= 5; ++seed)
            pages.push_back(Letter(seed));
        std::string txFile = ::testing::TempDir() + "t38_iaf_spandsp_calling.tif";
        ASSERT_TRUE(fax_test::WriteFaxTiff(txFile, {pages[0].get(), pages[1].get()}, c.fine));

        OurTerminal ours(nullptr, "our receiver");
        ASSERT_EQ(ours.InitResult(), 0);
        SpandspTerminal peer(true);
        t30_set_tx_file(peer.T30(), txFile.c_str(), -1, -1);
        t30_set_tx_ident(peer.T30(), "spandsp calling");

        long periods = fax_test::RunLink(ours, peer, kLimit);
        ASSERT_TRUE(ours.Ended() && peer.Ended()) << "still running after " << periods / 8000 << " s";
        ours.Done();
        EXPECT_EQ(peer.PhaseE(), T30_ERR_OK);
        EXPECT_EQ(ours.Result(), 2);  // EOP confirmed, DCN received
        EXPECT_EQ(ours.Page(), 2);
        t30_stats_t stats{};
        t30_get_transfer_statistics(peer.T30(), &stats);
        EXPECT_EQ(stats.pages_tx, 2);

        bool twoDimensional = stats.encoding == T4_COMPRESSION_ITU_T4_2D;
        t30_resolution resolution = c.fine ? t30_resolution::R15_1 : t30_resolution::R15_0;
        ASSERT_EQ(ours.Pages().size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const fax_test::ReceivedPage& page = ours.Pages()[i];
            EXPECT_EQ(page.number, static_cast<int>(i) + 1);
            EXPECT_EQ(page.twoDimensional, twoDimensional ? 1 : 0);
            EXPECT_EQ(page.resolution, resolution);
            EXPECT_TRUE(page.closed);
            fax_test::Decoded d =
                fax_test::DecodeT4(page.octets.data(), static_cast<int>(page.octets.size()), 1728, twoDimensional);
            EXPECT_EQ(d.badRows, 0) << "page " << i + 1;
            EXPECT_TRUE(d.rows == fax_test::AsSpandspRows(pages[i].get(), c.fine ? 1 : 2)) << "page " << i + 1;
        }
    }
}

}  // namespace
