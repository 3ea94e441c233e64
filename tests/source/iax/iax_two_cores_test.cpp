// Two IAX2 cores in one process on 127.0.0.1 carry a whole call: NEW to HANGUP, full then mini voice frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "source/iax/iax_test_support.h"
#include "test_ports.h"

using namespace iaxtest;

namespace {

// Two cores that talk over real sockets but share one virtual clock, so timestamps come out exact
// while delivery still takes real time. Open and Next select the core they are given and leave it
// selected, and the test relies on this: what it sends right after Next(b) goes out from b.
class TwoCores : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = timeval{2000000, 0};
        portA = Open(a.get());
        portB = Open(b.get());
        ASSERT_GT(portA, 0);
        ASSERT_GT(portB, 0);
    }

    void TearDown() override
    {
        for (iax2_core* c : {a.get(), b.get()}) {
            iax_core_use(c);
            iax_core_clear();
            iax_core_close();
        }
        iax_core_use(nullptr);
    }

    // Sets the clock before the socket is opened and returns the port, which SetUp requires to be
    // positive.
    static int Open(iax2_core* c)
    {
        iax_core_use(c);
        iax_core_set_clock(VirtualClock);
        return iax_core_open(FreeUdpPort());
    }

    // The next event of core `c` that is not `skip`; waits on its socket.
    static iax2_event* Next(iax2_core* c, int skip = -1000)
    {
        iax_core_use(c);
        for (int i = 0; i < 20; ++i) {
            iax2_event* e = PollEvent();
            if (!e || e->type != skip)
                return e;
            iax_release_event(e);
        }
        return nullptr;
    }

    std::unique_ptr<iax2_core> a = std::make_unique<iax2_core>();
    std::unique_ptr<iax2_core> b = std::make_unique<iax2_core>();
    int portA = 0;
    int portB = 0;
};

TEST_F(TwoCores, WholeCall)
{
    constexpr int kGsm = 2;
    constexpr int kFrameSamples = 160;  // 20 ms at 8000 Hz
    const Bytes audio(33, 0x5a);

    iax_core_use(a.get());
    iax2_session* caller = iax_session_create();
    ASSERT_GT(iax_place_call(caller, "100", "Alice", nullptr, nullptr,
                             ("127.0.0.1:" + std::to_string(portB) + "/200").c_str(), nullptr, kGsm, kGsm | 4),
              0);

    iax2_event* e = Next(b.get());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->type, IAX_EV_NEW);
    EXPECT_STREQ(e->ies.called_number, "200");
    EXPECT_STREQ(e->ies.calling_number, "100");
    EXPECT_STREQ(e->ies.calling_name, "Alice");
    EXPECT_EQ(e->ies.format, static_cast<uint32_t>(kGsm));
    iax2_session* callee = e->session;
    // The callee has learned the caller's call number from the NEW. The opposite direction is
    // known once the caller has taken in the ACCEPT, and is checked there.
    EXPECT_EQ(callee->peer_callno, caller->callno);
    iax_release_event(e);
    ASSERT_GT(iax_tx_accept(callee, kGsm), 0);
    ASSERT_GT(iax_tx_ringing(callee), 0);

    e = Next(a.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_ACCEPT);
    EXPECT_EQ(e->ies.format, static_cast<uint32_t>(kGsm));
    iax_release_event(e);
    EXPECT_EQ(caller->peer_callno, callee->callno);
    e = Next(a.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_RINGING);
    iax_release_event(e);

    // Next(a) left the caller's core selected, so the callee's must be chosen again before it
    // answers.
    iax_core_use(b.get());
    ASSERT_GT(iax_tx_answer(callee), 0);
    e = Next(a.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_ANSWER);
    iax_release_event(e);

    // Five voice frames, 20 ms apart on the shared clock.
    iax_core_use(a.get());
    for (int i = 0; i < 5; ++i) {
        AdvanceMs(20);
        ASSERT_GT(iax_tx_voice(caller, kGsm, audio.data(), static_cast<int>(audio.size()), kFrameSamples), 0);
    }
    uint32_t previousTs = 0;
    for (int i = 0; i < 5; ++i) {
        e = Next(b.get());
        ASSERT_NE(e, nullptr) << "voice frame " << i;
        ASSERT_EQ(e->type, IAX_EV_VOICE);
        EXPECT_EQ(e->frame_type, i == 0 ? IAX_FRAME_VOICE : 0) << "the first frame is full, the rest mini";
        EXPECT_EQ(e->subclass, static_cast<uint32_t>(kGsm));
        EXPECT_EQ(e->datalen, 33);
        EXPECT_EQ(Bytes(e->data, e->data + e->datalen), audio);
        if (i > 0) {
            // A mini frame carries just the low 16 bits of the timestamp and the receiver restores
            // the rest. Steps of exactly 20 show that the restored values follow on from the full
            // frame.
            EXPECT_EQ(e->ts, previousTs + 20);
        }
        previousTs = e->ts;
        iax_release_event(e);
    }

    // And one back, which starts with a full frame too.
    iax_core_use(b.get());
    ASSERT_GT(iax_tx_voice(callee, kGsm, audio.data(), 33, kFrameSamples), 0);
    e = Next(a.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_VOICE);
    // The switch to mini frames is kept per direction: the caller's five frames do not spare the
    // callee its own full one.
    EXPECT_EQ(e->frame_type, IAX_FRAME_VOICE);
    iax_release_event(e);

    iax_core_use(a.get());
    ASSERT_GT(iax_tx_hangup(caller, "Normal Clearing", 16), 0);
    // Voice events still waiting ahead of the HANGUP are passed over.
    e = Next(b.get(), IAX_EV_VOICE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_HANGUP);
    EXPECT_STREQ(e->ies.cause, "Normal Clearing");
    EXPECT_EQ(e->ies.causecode, 16);
    iax_release_event(e);
    // Next left b selected, so this is the callee's list. The session is gone after the HANGUP,
    // and `callee` must not be used from here on.
    EXPECT_EQ(iax_core()->session_list, nullptr);

    // The caller's HANGUP was acknowledged: nothing of it is left to retry.
    iax_core_use(a.get());
    // Gives a the chance to read the acknowledgement, which must not surface as an event of its
    // own.
    EXPECT_EQ(PollEvent(200), nullptr);
    for (iax2_sched_entry* entry = iax_core()->sched_q; entry; entry = entry->next) {
        // Entries without a frame have no retry count to look at. A negative count marks a frame
        // that will not be sent again.
        if (entry->frame) {
            EXPECT_LT(entry->frame->retries, 0);
        }
    }
}

}  // namespace
