// Stopping the engine against pending work: custom events posted from many
// threads while the GUI thread stops, and callbacks that stop or restart the
// engine from inside the event pump. Every accepted completion runs exactly
// once; the sanitizers see no leak, no freed memory read and no race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_core.h"
#include "core/appl_event_queue.h"
#include "engine_fixture.h"
#include "sip/sip_call_manager.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace {

// A worker's job as the GUI hands it over: freed only by its completion.
struct Job {
    std::atomic<int>* completions;
};

long Complete(void* data)
{
    auto* job = static_cast<Job*>(data);
    job->completions->fetch_add(1);
    delete job;
    return 0;
}

// The engine on the virtual clock: no sound server's threads in the way.
class EngineStop : public EngineFixture {
protected:
    void SetUp() override
    {
        audio_test::UseAlsaConfigs({"no_devices.conf"});
        EngineFixture::SetUp();
    }

    audio_test::AlsaConfigGuard alsa;
};

TEST_F(EngineStop, PostsFromEightThreadsWhileTheGuiThreadStops)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Start(), 0);
        std::atomic<int> completions{0};
        std::atomic<int> accepted{0};
        std::atomic<int> refused{0};
        std::atomic<bool> go{true};
        std::vector<std::thread> posters;
        for (int i = 0; i < kThreads; ++i) {
            posters.emplace_back([&] {
                while (go.load()) {
                    auto* job = new Job{&completions};
                    if (api.PostCustomEvent(Complete, job) == 0)
                        accepted.fetch_add(1);
                    else {
                        refused.fetch_add(1);
                        delete job;  // refused: still the poster's, as the GUI's worker does it
                    }
                }
            });
        }
        // The GUI thread pumps a while, then stops with posts in flight.
        while (accepted.load() < 2000)
            api.ProcessEvents();
        ASSERT_EQ(api.ShutdownLibrary(), 0);
        // Posts go on against the stopped engine a while: each is refused,
        // for one accepted now would never run.
        const int refusedAtStop = refused.load();
        while (refused.load() < refusedAtStop + 1000)
            std::this_thread::yield();
        go = false;
        for (std::thread& poster : posters)
            poster.join();
        EXPECT_EQ(completions.load(), accepted.load()) << "every accepted completion ran once";
    }
}

// What the callbacks of one row do, and what they saw.
struct Reentry {
    enum Action { kStop, kRestart };
    Action action = kStop;
    CallManagerApi* api = nullptr;
    CallManagerCallbacks* callbacks = nullptr;
    int errorsSeen = 0;
    int started = 0;
};
Reentry* g_reentry = nullptr;

void StopOrRestart()
{
    Reentry& r = *g_reentry;
    EXPECT_EQ(r.api->ShutdownLibrary(), 0);
    if (r.action == Reentry::kRestart)
        r.started = r.api->InitializeLibrary(r.callbacks, FreeUdpPort(), FreeUdpPort()) == 0;
}

TEST_F(EngineStop, ACallbackMayStopOrRestartTheEngine)
{
    struct Case {
        const char* name;
        Reentry::Action action;
        bool fromSipQueue;  // else from a custom event on the audio driver's queue
    };
    const Case cases[] = {
        {"an event of the SIP queue stops", Reentry::kStop, true},
        {"an event of the SIP queue restarts", Reentry::kRestart, true},
        {"a custom event stops", Reentry::kStop, false},
        {"a custom event restarts", Reentry::kRestart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start(), 0);
        api.ProcessEvents();
        Reentry reentry;
        reentry.action = c.action;
        reentry.api = &api;
        reentry.callbacks = callbacks;
        g_reentry = &reentry;
        callbacks->OnError = [](int, const char*) {
            if (g_reentry->errorsSeen++ == 0)
                StopOrRestart();
        };
        // Three records on the SIP queue behind the one that stops: they go
        // with the queue. Completions queued on the audio driver's queue run
        // all the same, exactly once.
        std::atomic<int> completions{0};
        if (c.fromSipQueue) {
            for (const char* text : {"stop here", "gone", "gone", "gone"}) {
                auto* r = new sMessageData_tag{};
                r->type = EVENT_ERROR;
                r->a2 = cell::Text(text);
                Engine().sip->GetEventQueue().PostMessage(r);
            }
        } else {
            ASSERT_EQ(api.PostCustomEvent(
                          [](void*) {
                              StopOrRestart();
                              return 0L;
                          },
                          nullptr),
                      0);
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(api.PostCustomEvent(Complete, new Job{&completions}), 0);
        api.ProcessEvents();
        EXPECT_EQ(completions.load(), 3);
        EXPECT_EQ(reentry.errorsSeen, c.fromSipQueue ? 1 : 0);
        EXPECT_EQ(EngineStarted(), c.action == Reentry::kRestart);
        EXPECT_EQ(reentry.started, c.action == Reentry::kRestart ? 1 : 0);
        // The pump goes on against whatever engine there is now.
        api.ProcessEvents();
        api.ShutdownLibrary();
        g_reentry = nullptr;
    }
}

}  // namespace
