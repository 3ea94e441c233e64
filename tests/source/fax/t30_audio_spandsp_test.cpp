// Our T.30 receiver and transmitter in audio mode against spandsp's audio
// fax terminal over a clean 8 kHz path: tones, V.21 frames and high-speed
// pages through our own modems.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_chunk.h"
#include "fax/fax_modem_trace.h"
#include "fax/t30_resolution.h"
#include "fax/t30rx.h"
#include "fax/t30tx.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_pages.h"

namespace {

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

// 160 samples are 20 ms at 8000 samples a second. The line buffers in RunLine all have this
// length, so whole vectors can be swapped between the two sides.
constexpr int kStep = 160;
// A minute past the longest exchange here.
constexpr long kLimit = 8000L * 240;

// Text fills the top 120 rows, and a black block of 200 by 20 pixels sits where the seed puts it,
// so swapped or repeated pages compare unequal. Seed 1 blackens rows 220 to 239, columns 300 to
// 499; seed 4 rows 280 to 299, columns 1200 to 1399. From seed 6 on the block would start past the
// 1728 columns.
PagePtr Letter(int seed, int rows)
{
    return PagePtr(fax_test::Draw(1728, rows,
                                  [seed](int x, int y) {
                                      if (y < 120)
                                          return fax_test::Text(x, y, seed);
                                      return y >= 200 + 20 * seed && y < 220 + 20 * seed && x >= 300 * seed &&
                                             x < 300 * seed + 200;
                                  }),
                   fax_chunk_free);
}

// spandsp's audio terminal, without error correction (which our DIS never
// offers). It offers V.17 as well: our transmitter must pass over it.
class SpandspFax {
public:
    // The phase E handler is given this object's address, so the object must stay where it is
    // while the terminal lives. That is why copying is deleted below.
    explicit SpandspFax(bool calling)
    {
        fax_ = fax_init(nullptr, calling);
        t30_ = fax_get_t30_state(fax_);
        t30_set_ecm_capability(t30_, 0);
        t30_set_phase_e_handler(t30_, PhaseE, this);
    }
    ~SpandspFax()
    {
        fax_release(fax_);
        fax_free(fax_);
    }
    SpandspFax(const SpandspFax&) = delete;
    SpandspFax& operator=(const SpandspFax&) = delete;

    t30_state_t* T30() { return t30_; }
    // Stays -1 until spandsp reports phase E, then holds the completion code. RunLine takes any
    // value from 0 up as the sign that the peer has ended.
    int PhaseE() const { return phaseE_; }
    // Takes n samples from the line and puts n on it.
    void Step(const int16_t* in, int16_t* out, int n)
    {
        fax_rx(fax_, const_cast<int16_t*>(in), n);
        // fax_tx may make fewer than n samples when it has nothing to send. The rest is filled
        // with silence, or our side would hear what an earlier step left in the reused buffer.
        int made = fax_tx(fax_, out, n);
        std::fill(out + made, out + n, 0);
    }

private:
    static void PhaseE(t30_state_t*, void* user, int completion) { static_cast<SpandspFax*>(user)->phaseE_ = completion; }

    fax_state_t* fax_ = nullptr;
    t30_state_t* t30_ = nullptr;
    int phaseE_ = -1;
};

// Our side's step: 20 ms of line in, 20 ms out; as t30rx_process.
using OurStep = std::function<int(const int16_t* in, int16_t* out, int* made)>;

// Steps our side and spandsp over one line, each hearing what the other sent
// the step before, until both ended; the sample periods that passed.
long RunLine(SpandspFax& peer, const OurStep& ours)
{
    // Both directions begin with a step of silence, as neither side has sent anything yet.
    std::vector<int16_t> toUs(kStep, 0), toPeer(kStep, 0), ourOut(kStep), peerOut(kStep);
    long periods = 0;
    bool ended = false;
    // One side ending does not stop the loop: the other may still have to hear the last command or
    // run out a timer. The limit of 1,920,000 periods, 240 s of line time or 12,000 steps, stops
    // an exchange that hangs, and the callers then find the peer's phase E still at -1.
    while (periods < kLimit && !(ended && peer.PhaseE() >= 0)) {
        int made = 0;
        // Our side is over when its step fails or makes no samples. It is not called again after
        // that, because the flag is tested first.
        if (!ended && (ours(toUs.data(), ourOut.data(), &made) < 0 || made == 0))
            ended = true;
        // Once we have ended, the buffer may still hold old samples from before the swaps; the
        // peer must hear silence instead.
        if (ended)
            std::fill(ourOut.begin(), ourOut.end(), 0);
        peer.Step(toPeer.data(), peerOut.data(), kStep);
        // Swapping after both sides have run gives each direction the same delay of one step, 20
        // ms. Swapping toPeer before the peer's step would let it hear us with no delay at all.
        toPeer.swap(ourOut);
        toUs.swap(peerOut);
        periods += kStep;
    }
    return periods;
}

// Collects what the receiver hands to its page callbacks. The user pointer is the Pages object
// itself, so it must outlive the receiver's use of it.
struct Pages {
    std::vector<fax_test::ReceivedPage> pages;
    static int Open(void* user, int twoDimensional, t30_resolution resolution, int page)
    {
        fax_test::ReceivedPage p;
        p.twoDimensional = twoDimensional;
        p.resolution = resolution;
        p.number = page;
        static_cast<Pages*>(user)->pages.push_back(p);
        return 0;
    }
    // An octet belongs to the page opened last; one that came before any Open would be dropped.
    // Returning 0 reports success in all three callbacks.
    static int Write(void* user, uint8_t octet)
    {
        auto* self = static_cast<Pages*>(user);
        if (!self->pages.empty())
            self->pages.back().octets.push_back(octet);
        return 0;
    }
    // Marks the page as closed, so that the test can tell a finished page from one that was merely
    // cut off.
    static int Close(void* user)
    {
        auto* self = static_cast<Pages*>(user);
        if (!self->pages.empty())
            self->pages.back().closed = true;
        return 0;
    }
};

// spandsp calls and sends, and we receive. Both ends are checked: spandsp's completion code and
// statistics, then our result and the decoded rows of the two pages.
TEST(T30AudioSpandsp, OurReceiverTakesTwoPagesFromSpandspCalling)
{
    fax_modem_trace_to(nullptr);
    std::vector<PagePtr> pages;
    for (int seed = 1; seed <= 2; ++seed)
        pages.push_back(Letter(seed, 400));
    std::string txFile = ::testing::TempDir() + "t30_audio_spandsp_calling.tif";
    ASSERT_TRUE(fax_test::WriteFaxTiff(txFile, {pages[0].get(), pages[1].get()}, true));

    SpandspFax peer(true);
    t30_set_tx_file(peer.T30(), txFile.c_str(), -1, -1);
    t30_set_tx_ident(peer.T30(), "spandsp calling");

    auto rx = std::make_unique<t30rx_ctx>();
    t30rx_init(rx.get(), fax_test::QuietUnlessAsked(), nullptr, "our receiver", nullptr);
    Pages received;
    t30rx_set_page_callbacks(rx.get(), &received, Pages::Open, Pages::Write, Pages::Close);

    long periods = RunLine(peer, [&](const int16_t* in, int16_t* out, int* made) {
        return t30rx_process(rx.get(), in, kStep, out, made);
    });
    int result = -1;
    int page = -1;
    t30rx_done(rx.get(), &result, &page);
    ASSERT_GE(peer.PhaseE(), 0) << "still running after " << periods / 8000 << " s";
    EXPECT_EQ(peer.PhaseE(), T30_ERR_OK);
    EXPECT_EQ(result, 2);  // EOP confirmed, DCN received
    t30_stats_t stats{};
    t30_get_transfer_statistics(peer.T30(), &stats);
    EXPECT_EQ(stats.pages_tx, 2);
    EXPECT_EQ(stats.bit_rate, 9600);
    ASSERT_EQ(received.pages.size(), 2u);
    // The coding is agreed during the call, so the decoder follows what spandsp says it used
    // instead of assuming one. Decoding 2D data as 1D would give bad rows though the transfer was
    // good.
    bool twoDimensional = stats.encoding == T4_COMPRESSION_ITU_T4_2D;
    for (size_t i = 0; i < 2; ++i) {
        const fax_test::ReceivedPage& p = received.pages[i];
        EXPECT_TRUE(p.closed);
        fax_test::Decoded d = fax_test::DecodeT4(p.octets.data(), static_cast<int>(p.octets.size()), 1728, twoDimensional);
        EXPECT_EQ(d.badRows, 0) << "page " << i + 1;
        EXPECT_TRUE(d.rows == fax_test::AsSpandspRows(pages[i].get())) << "page " << i + 1;
    }
}

// The roles are reversed: spandsp answers and writes a TIFF file, which is read back and compared
// row by row with the pages drawn here.
TEST(T30AudioSpandsp, OurTransmitterSendsTwoPagesToSpandspCalled)
{
    fax_modem_trace_to(nullptr);
    std::vector<PagePtr> pages;
    for (int seed = 3; seed <= 4; ++seed)
        pages.push_back(Letter(seed, 2286));
    std::string rxFile = ::testing::TempDir() + "t30_audio_spandsp_called.tif";
    // A file left by an earlier run could otherwise be read back and pass for this run's result.
    std::remove(rxFile.c_str());

    SpandspFax peer(false);
    t30_set_rx_file(peer.T30(), rxFile.c_str(), -1);
    t30_set_tx_ident(peer.T30(), "spandsp called");

    auto tx = std::make_unique<t30tx_ctx>();
    // The queue gets bare pointers while the vector keeps ownership, so the pages must live until
    // the transmitter is done.
    ASSERT_EQ(t30tx_init(tx.get(), fax_test::QuietUnlessAsked(), fax_test::PageQueue({pages[0].get(), pages[1].get()}),
                         pages[0]->rows, "our transmitter", nullptr),
              0);

    long periods = RunLine(peer, [&](const int16_t* in, int16_t* out, int* made) {
        return t30tx_process(tx.get(), in, kStep, out, made);
    });
    int success = -1;
    int sent = -1;
    t30tx_done(tx.get(), &success, &sent);
    ASSERT_GE(peer.PhaseE(), 0) << "still running after " << periods / 8000 << " s";
    EXPECT_EQ(peer.PhaseE(), T30_ERR_OK);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(sent, 2);
    // Shows that our identifier survived the reversal and padding it travels with. At 15
    // characters it is within the 20 that T.30 carries.
    EXPECT_STREQ(t30_get_rx_ident(peer.T30()), "our transmitter");
    t30_stats_t stats{};
    t30_get_transfer_statistics(peer.T30(), &stats);
    EXPECT_EQ(stats.pages_rx, 2);
    EXPECT_EQ(stats.bit_rate, 9600);
    std::vector<fax_test::Rows> got = fax_test::ReadFaxTiff(rxFile);
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(got[i] == fax_test::AsSpandspRows(pages[i].get())) << "page " << i + 1;
}

}  // namespace
