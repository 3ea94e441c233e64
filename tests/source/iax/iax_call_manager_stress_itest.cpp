// The IAX2 call manager started and stopped many times with a call up against the peer program, its
// IAX thread, the voice streams and the GUI-side operations all running: clean under ASan and TSan.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "codecs/audio_codecs.h"
#include "iax/iax_call.h"
#include "iax/iax_call_manager.h"
#include "iax/iax_media_stream_source.h"
#include "source/iax/iax_peer_program.h"
#include "test_ports.h"

using namespace iaxtest;

namespace {

TEST(IaxCallManagerStress, FiftyStartsAndStopsWithACallUp)
{
    constexpr int kCycles = 50;
    TempDir dir;
    IaxPeer peer;
    ASSERT_TRUE(peer.Launch(dir));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        IaxCallManager manager(nullptr, true);
        ASSERT_EQ(manager.Start(static_cast<uint16_t>(FreeUdpPort())), 0);
        manager.AddCodec(CODEC_PCMU);
        const long account = manager.AddUser("alice", IaxPeer::kSecret, peer.Server().c_str(), "default", "Alice",
                                             "100", IaxCallManager::kRefreshInterval, true);
        uint64_t call = 0;
        ASSERT_EQ(manager.CallCreate(static_cast<uint64_t>(account), "800", &call), 0);
        // Connected with voice flowing both ways, while this thread works the call as the GUI would.
        bool flowing = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!flowing && std::chrono::steady_clock::now() < deadline) {
            manager.WithCall(call, [&](IaxCall& c) {
                flowing = c.GetState() == CALL_CONNECTED && c.GetVoiceStream() &&
                          c.GetVoiceStream()->FramesReceived() > 2;
            });
            manager.GetEventQueue().DispatchEvents();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(flowing) << peer.Transcript();
        if (cycle % 2 == 1) {
            EXPECT_EQ(manager.CallHold(call), 0);
            EXPECT_EQ(manager.CallUnhold(call), 0);
        }
        EXPECT_EQ(manager.CallSendDtmf(call, cycle % 16), 0);
        manager.Shutdown();
        EXPECT_EQ(manager.CallCount(), 0u);
        manager.GetEventQueue().DispatchEvents();
    }
    EXPECT_FALSE(peer.WaitFor({"EV HANGUP"}, 10s, kCycles - 1).empty()) << "each stop hung its call up";
}

}  // namespace
