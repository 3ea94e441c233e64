// Our transmitter and our receiver, each behind its own gateway, exchange a
// document over IFP and UDPTL under a simulated clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/t30_resolution.h"
#include "fax/t38_iaf.h"
#include "fax/udptl.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_pages.h"

namespace {

using fax_test::Bytes;
using fax_test::OurTerminal;
using fax_test::Quiet;

// A page with a block of text lines and a mark of its own, so that pages
// cannot be mistaken for each other; the rest white keeps the fax short.
fax_chunk* Letter(int seed)
{
    // Rows 0 to 299 hold text that varies with the seed. Below them is a 150 by 20 pixel block
    // that moves down and right with it: seed 1 fills rows 440 to 459 from column 200, seed 3 rows
    // 520 to 539 from column 600.
    return fax_test::Draw(1728, 2286, [seed](int x, int y) {
        if (y < 300)
            return fax_test::Text(x, y, seed);
        return y >= 400 + 40 * seed && y < 420 + 40 * seed && x >= 200 * seed && x < 200 * seed + 150;
    });
}

// Carries one side's IFP packets to the other through a UDPTL sender and receiver.
struct UdptlPath {
    // Both states are given this object's address as their callback argument, so a path must stay
    // where it was constructed.
    udptl_state tx{};
    udptl_state rx{};
    OurTerminal* to = nullptr;

    explicit UdptlPath(OurTerminal* destination) : to(destination)
    {
        // The sending state gets just the datagram handler and the receiving state just the IFP
        // handler, so data runs one way: Carry, Datagram, Ifp, then the destination terminal.
        udptl_init(&tx, 3, this, nullptr, Quiet, Datagram, nullptr);
        udptl_init(&rx, 3, nullptr, this, Quiet, nullptr, Ifp);
    }
    ~UdptlPath()
    {
        udptl_free(&tx);
        udptl_free(&rx);
    }
    void Carry(const Bytes& packet) { EXPECT_EQ(udptl_tx(&tx, packet.data(), static_cast<int>(packet.size())), 1); }
    static int Datagram(void* user, const uint8_t* datagram, int length)
    {
        auto* self = static_cast<UdptlPath*>(user);
        // The datagram goes straight into the receiving state, with no loss or reordering on the
        // way.
        EXPECT_EQ(udptl_rx(&self->rx, datagram, length), 1);
        return 0;
    }
    static int Ifp(void* user, uint16_t, const uint8_t* ifp, int length)
    {
        static_cast<UdptlPath*>(user)->to->Deliver(Bytes(ifp, ifp + length));
        return 0;
    }
};

TEST(T38IafExchange, ThreePagesArriveWithTheirBitmapsOverUdptl)
{
    std::vector<std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>> pages;
    for (int seed = 1; seed <= 3; ++seed)
        pages.emplace_back(Letter(seed), fax_chunk_free);
    OurTerminal sender(fax_test::PageQueue({pages[0].get(), pages[1].get(), pages[2].get()}), "+1 555 0100");
    OurTerminal receiver(nullptr, "+1 555 0199");
    ASSERT_EQ(sender.InitResult(), 0);
    ASSERT_EQ(receiver.InitResult(), 0);
    // Declared after the terminals, so the paths, which point at them, are destroyed first.
    UdptlPath toReceiver(&receiver);
    UdptlPath toSender(&sender);

    long periods = 0;
    // Ten minutes of fax time at 8000 periods a second, 4,800,000 periods, so a stalled exchange
    // fails instead of looping forever.
    const long limit = 8000L * 600;
    while (periods < limit && !(sender.Ended() && receiver.Ended())) {
        // Packets are carried before either side steps, so what one side sends during a step
        // reaches the other at the start of the next pass, whichever side steps first.
        for (const Bytes& p : sender.TakeSent())
            toReceiver.Carry(p);
        for (const Bytes& p : receiver.TakeSent())
            toSender.Carry(p);
        sender.Step(fax_test::kStep);
        receiver.Step(fax_test::kStep);
        periods += fax_test::kStep;
    }
    ASSERT_TRUE(sender.Ended() && receiver.Ended()) << "still running after " << periods / 8000 << " s";
    sender.Done();
    receiver.Done();
    EXPECT_EQ(sender.Result(), 1);
    EXPECT_EQ(sender.Page(), 3);
    EXPECT_EQ(receiver.Result(), 2);
    EXPECT_EQ(receiver.Page(), 3);
    EXPECT_EQ(sender.Rejected(), 0);
    EXPECT_EQ(receiver.Rejected(), 0);

    ASSERT_EQ(receiver.Pages().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const fax_test::ReceivedPage& page = receiver.Pages()[i];
        EXPECT_EQ(page.number, static_cast<int>(i) + 1);
        EXPECT_EQ(page.twoDimensional, 0);
        EXPECT_EQ(page.resolution, t30_resolution::R15_1);
        EXPECT_TRUE(page.closed);
        // The received octets are decoded in the bit order they are stored in, with no reversal
        // first.
        fax_test::Decoded d = fax_test::DecodeT4(page.octets.data(), static_cast<int>(page.octets.size()), 1728);
        EXPECT_EQ(d.badRows, 0) << "page " << i + 1;
        EXPECT_TRUE(d.rows == fax_test::AsSpandspRows(pages[i].get())) << "page " << i + 1;
    }
}

}  // namespace
