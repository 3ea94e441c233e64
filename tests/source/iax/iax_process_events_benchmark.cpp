// Cost of the IAX2 side's event dispatch for one received mini voice frame of an answered call: the poll that
// reads it off the socket, the dispatch to the call and the hand-over to its voice stream, timed alone while the
// far end's send is left out; and the far end's send with the dispatch, as a whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "api/call_manager_api.h"
#include "codecs/audio_codecs.h"
#include "core/unique_id_generator.h"
#include "iax/iax_call_manager.h"
#include "source/iax/iax_test_support.h"
#include "test_ports.h"

namespace {

using namespace iaxtest;

// The far end's call number; ours comes back in its ACCEPT.
constexpr int kFarCallno = 30;
// One 20 ms mu-law frame.
constexpr size_t kFramePayload = 160;
// The far end drops what the engine sends after this many frames, so that its socket never fills.
constexpr int kDrainEvery = 64;

// A manager without its thread, an incoming call answered, and the far end that sends its voice.
struct Bench {
    Bench()
    {
        manager = std::make_unique<IaxCallManager>(nullptr, false);
        manager->Start(static_cast<uint16_t>(FreeUdpPort()));
        engine = Loopback(manager->GetPort());
        manager->AddCodec(CODEC_PCMU);
        manager->AddUser("alice", "pw", "127.0.0.1", "ctx", "Alice", "100", IaxCallManager::kRefreshInterval, true);
        const uint64_t call = UniqueIDGenerator::NextId() + 1;
        iax2_ie_buffer ies{};
        iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
        iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, "alice");
        iax_ie_put_u32(&ies, IAX_IE_FORMAT, 0x0004);
        iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, 0x0004);
        far.Send(FullFrame(kFarCallno, 0, 1, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, Elements(ies)), engine);
        manager->ProcessEvents();
        manager->CallAccept(call);
        // The first frame reports the connection; the measured ones are plain hand-overs.
        SendFrame();
        manager->ProcessEvents();
        manager->GetEventQueue().DispatchEvents();
        far.Drain();
    }
    ~Bench() { manager.reset(); }

    void SendFrame()
    {
        ts = static_cast<uint16_t>(ts + 20);
        frame[2] = static_cast<unsigned char>(ts >> 8);
        frame[3] = static_cast<unsigned char>(ts);
        far.Send(frame, engine);
    }

    std::unique_ptr<IaxCallManager> manager;
    UdpPeer far;
    sockaddr_in engine{};
    uint16_t ts = 1000;
    Bytes frame = MiniFrame(kFarCallno, 0, Bytes(kFramePayload, 0xff));
};

// The frame is waiting on the socket (loopback queues it before the send returns); only ProcessEvents is timed.
void BM_ProcessEventsMiniVoiceFrame(benchmark::State& state)
{
    Bench bench;
    int sent = 0;
    for (auto _ : state) {
        bench.SendFrame();
        const auto start = std::chrono::steady_clock::now();
        bench.manager->ProcessEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (++sent % kDrainEvery == 0)
            bench.far.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessEventsMiniVoiceFrame)->UseManualTime();

// The far end's send and the dispatch together.
void BM_SendAndProcessEventsMiniVoiceFrame(benchmark::State& state)
{
    Bench bench;
    int sent = 0;
    for (auto _ : state) {
        bench.SendFrame();
        bench.manager->ProcessEvents();
        if (++sent % kDrainEvery == 0)
            bench.far.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendAndProcessEventsMiniVoiceFrame);

}  // namespace
