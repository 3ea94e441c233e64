// Many calls in a row against real phones: alice (us) calls bob, a baresip
// registered at kamailio, holds and resumes him, takes him into a local
// conference and out again, and hangs up; every tenth call is instead
// transferred blind to carol, a second baresip. Afterwards the RTP port pool
// is whole again and the process holds no more descriptors or heap than
// after the first calls.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "baresip_peer.h"
#include "callback_recorder.h"
#include "conference/conference_manager.h"
#include "iax/iax_call_manager.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"

// The sanitizers' allocators count the heap in use themselves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KQ_SOAK_SANITIZED 1
#endif
#endif
#ifdef KQ_SOAK_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

using namespace std::chrono_literals;

namespace {

constexpr int kCalls = 50;
// Calls made before the descriptors and the heap are first measured: the
// stack, the audio driver and the peers' first transactions settle in them.
constexpr int kWarmUpCalls = 5;
constexpr int kTransferEvery = 10;
constexpr int kTransferSucceeded = 17;
// Heap the later calls may leave behind in all: their finished transactions
// keep their messages through RFC 3261's wait states (timers J and K, 32 s
// on UDP), about 10 KB a call here (0.5 MB over 45 calls); the bound is four
// times that.
constexpr size_t kHeapSlack = 2 * 1024 * 1024;

size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

size_t HeapInUse()
{
#ifdef KQ_SOAK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class SipSoak : public SipCallFixture {
protected:
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool WaitState(uint64_t handle, int state)
    {
        return WaitFor([&] { return State(handle) == state; }, 10000ms);
    }
    size_t PortsTaken()
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        const VlmAudio::RtpPortManager& pool = manager->RtpPorts();
        size_t taken = 0;
        for (uint32_t slot = 0; slot < pool.GetCount(); ++slot)
            taken += pool.IsTaken(static_cast<uint16_t>(pool.GetBase() + 2 * slot)) ? 1 : 0;
        return taken;
    }
};

TEST_F(SipSoak, FiftyCallsWithHoldConferenceAndTransferLeaveNothingBehind)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    BaresipPeer bob;
    BaresipPeer carol;
    const std::string proxy = StartRegisteredPhones(kamailio, bob, carol, FreeTcpPort());
    ASSERT_FALSE(HasFailure());

    IaxCallManager iax(table.get(), false);
    ConferenceManager conferences(manager.get(), &iax);
    const uint64_t conference = conferences.CreateConference(0, 0);
    ASSERT_NE(conference, ConferenceManager::kNoConference);
    const long account = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
    ASSERT_NE(account, -1);
    const size_t portsBefore = PortsTaken();

    // A failing call shows what the engine sent and received for it.
    LogCapture engineLog;
    size_t descriptors = 0;
    size_t heap = 0;
    size_t transfers = 0;
    for (int i = 0; i < kCalls; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // The recorder keeps what it was handed: only what the engine holds is measured.
        Events();
        CallbackRecorder::Instance().Clear();
        engineLog.Clear();
        if (i == kWarmUpCalls) {
            descriptors = OpenDescriptors();
            heap = HeapInUse();
        }
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), "bob", &handle), 0);
        ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << bob.Output() << kamailio.Log();
        ASSERT_EQ(manager->CallHold(handle), 0);
        ASSERT_TRUE(WaitState(handle, CALL_HELD));
        ASSERT_EQ(manager->CallUnhold(handle), 0);
        ASSERT_TRUE(WaitState(handle, CALL_CONNECTED));
        ASSERT_EQ(conferences.AddCall(conference, handle), 0);
        EXPECT_EQ(conferences.HasCall(handle, conference), 1);
        ASSERT_EQ(conferences.RemoveCall(conference, handle), 0);
        if (i % kTransferEvery == kTransferEvery - 1) {
            ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
            ++transfers;
            ASSERT_TRUE(WaitEntry(kTransferSucceeded, 1, 20000ms))
                << bob.Output() << carol.Output() << kamailio.Log() << engineLog.Text();
            // Carol ends the call bob made to her, so that the phones never
            // run out of lines however many transfers the loop makes.
            ASSERT_TRUE(WaitFor([&] { return carol.Command("hangup").has_value(); }, 10000ms)) << carol.Output();
        } else {
            ASSERT_EQ(manager->CallHangup(handle), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
    }
    // The last hang-up's BYE transaction and the streams' threads end on their own time.
    ASSERT_TRUE(WaitFor([&] { return PortsTaken() == portsBefore; }, 10000ms)) << PortsTaken();
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() <= descriptors; }, 10000ms))
        << OpenDescriptors() << " descriptors, " << descriptors << " after the first calls";
    Events();
    CallbackRecorder::Instance().Clear();
    const size_t heapAfter = HeapInUse();
    EXPECT_LT(heapAfter, heap + kHeapSlack) << heapAfter << " bytes, " << heap << " after the first calls";
    EXPECT_EQ(transfers, static_cast<size_t>(kCalls / kTransferEvery));
    EXPECT_GE(kamailio.CountLog("REQ INVITE sip:bob@"), kCalls) << "every call went through the proxy";
    RecordProperty("descriptors", std::to_string(descriptors) + " -> " + std::to_string(OpenDescriptors()));
    RecordProperty("heap", std::to_string(heap) + " -> " + std::to_string(heapAfter));
    EXPECT_EQ(conferences.DeleteConference(conference), 0);
}

}  // namespace
