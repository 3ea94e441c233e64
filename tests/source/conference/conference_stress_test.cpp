// A running conference while its members change under it: one thread swaps
// a member's stream as a codec change or a resume does on the signalling
// thread, another holds, resumes and silences, a third adds calls and hangs
// them up. Run under ThreadSanitizer as well (tests/data/tsan_sip), where a
// mixer pass over a stream being replaced or deleted is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "source/conference/conference_fixture.h"

using namespace conference_test;

namespace {

// Rounds of each thread; enough for the mixer to run many cycles in between.
constexpr int kRounds = 150;

class ConferenceUnderChange : public ConferenceFixture {};

TEST_F(ConferenceUnderChange, MembersHeldResumedReplacedAndHungUpWhileTheMixerRuns)
{
    const uint64_t id = conferences->CreateConference(255, 255);
    PlaceCall(1, CALL_CONNECTED, Flat(300));
    PlaceCall(2, CALL_CONNECTED, Flat(-300));
    ASSERT_EQ(conferences->AddCall(id, 1), 0);
    ASSERT_EQ(conferences->AddCall(id, 2), 0);
    ASSERT_EQ(conferences->Start(id), 0);

    std::atomic<bool> failed{false};
    std::atomic<int> joined{0};
    // Streams of calls that come and go, kept until the end: a hung-up call
    // leaves the conference before its stream could go.
    std::mutex keptMutex;
    std::vector<std::unique_ptr<BlockStream>> kept;

    // The signalling thread: a new stream for call 1, the old one deleted
    // right after, as SipCall does when its codec changes.
    std::thread signalling([&] {
        std::unique_ptr<BlockStream> current;
        for (int i = 0; i < kRounds; ++i) {
            auto next = std::make_unique<BlockStream>(Flat(static_cast<int16_t>(100 + i)));
            std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
            SipCall* call = manager->FindSipCall(1);
            if (!call) {
                failed = true;
                return;
            }
            call->AudioStreamSlot().Set(next.get());
            current = std::move(next);  // the old one is deleted here, under the lock
        }
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        if (SipCall* call = manager->FindSipCall(1))
            call->AudioStreamSlot().Set(nullptr);
    });
    // The GUI: the conference and a member held and resumed, members silenced.
    std::thread gui([&] {
        for (int i = 0; i < kRounds; ++i) {
            switch (i % 4) {
            case 0:
                conferences->Hold(id);
                break;
            case 1:
                conferences->Unhold(id);
                break;
            case 2:
                manager->CallHold(2);
                conferences->MuteCall(id, 1);
                break;
            default:
                manager->CallUnhold(2);
                conferences->UnmuteCall(id, 1);
                break;
            }
            uint8_t count = 0;
            if (conferences->GetCallCount(id, &count) != 0)
                failed = true;
        }
    });
    // Calls that join and end by themselves.
    std::thread comings([&] {
        for (int i = 0; i < kRounds; ++i) {
            const uint64_t handle = 100 + static_cast<uint64_t>(i);
            {
                auto stream = std::make_unique<BlockStream>(Flat(50));
                std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
                auto call = std::make_unique<SipCall>(nullptr, handle, &manager->GetEventQueue());
                call->SetState(CALL_CONNECTED);
                call->AudioStreamSlot().Set(stream.get());
                manager->Calls()[handle] = std::move(call);
                std::lock_guard<std::mutex> keep(keptMutex);
                kept.push_back(std::move(stream));
            }
            joined += conferences->AddCall(id, handle) == 0;
            conferences->HasCall(handle, id);
            manager->CallHangup(handle);
        }
    });
    signalling.join();
    gui.join();
    comings.join();
    EXPECT_FALSE(failed.load());

    // What is left is consistent: the two first members, nobody else, and
    // the conference still answers as a whole.
    EXPECT_EQ(conferences->HasCall(1, id), 1);
    EXPECT_EQ(conferences->HasCall(2, id), 1);
    uint8_t count = 0;
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(conferences->Unhold(id), 0);
    EXPECT_EQ(conferences->DeleteConference(id), 0);
    // Every call that joined and ended was reported once.
    int removedByHangUp = 0;
    for (const RecordedEvent& event : Events(kConferenceCallRemoved))
        removedByHangUp += std::stoull(event.args[1]) >= 100;
    EXPECT_GT(joined.load(), 0);
    EXPECT_EQ(removedByHangUp, joined.load());
}

}  // namespace
