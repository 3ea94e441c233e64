// Cost of one 20 ms step of an IAX2 voice stream, receive (jitter buffer and
// decode) and send (encode and core send), for mu-law and GSM, beside the
// codec's own encode and decode: the difference is the stream's overhead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/codec_gsm.h"
#include "codecs/codec_ulaw.h"
#include "source/iax/iax_test_support.h"
#include "source/iax/iax_voice_support.h"
#include "test_ports.h"

namespace {

using namespace iaxvoice;

std::unique_ptr<AudioCodec> MakeCodec(int64_t which)
{
    if (which == 0)
        return std::make_unique<CodecUlaw>();
    return std::make_unique<CodecGsm>();
}

const char* CodecName(int64_t which)
{
    return which == 0 ? "mu-law" : "GSM";
}

// The process's core on a free port with a clock the benchmark moves, a
// session towards a raw peer, and a stream on it driven by the same clock.
struct Bench {
    explicit Bench(int64_t which) : codec(MakeCodec(which))
    {
        iaxtest::g_now = timeval{1000000, 0};
        iax_core_set_clock(iaxtest::VirtualClock);
        port = iax_core_open(FreeUdpPort());
        session = iax_session_create();
        session->peer_addr = peer.Address();
        session->peer_callno = 9;
        stream = std::make_unique<IaxMediaStreamSource>(2, codec.get(), session);
        stream->SetManualClock(clock.Function());
        stream->SetSkewCompensation(false);
        stream->Open();
        stream->Start();
        tone = Tone(kFrameSamples * 50, 1000.0);
        auto encoder = MakeCodec(which);
        for (int i = 0; i < 50; ++i)
            payloads.push_back(Encode(*encoder, &tone[static_cast<size_t>(i * kFrameSamples)]));
    }
    ~Bench()
    {
        stream.reset();
        iax_core_clear();
        iax_core_close();
        iax_core_set_clock(nullptr);
    }

    void Advance()
    {
        clock.now += 20;
        iaxtest::AdvanceMs(20);
    }

    std::unique_ptr<AudioCodec> codec;
    iaxtest::UdpPeer peer;
    StreamClock clock;
    int port = 0;
    iax2_session* session = nullptr;
    std::unique_ptr<IaxMediaStreamSource> stream;
    std::vector<int16_t> tone;
    std::vector<Bytes> payloads;
};

// The receive side of one frame: the IAX thread's PutVoiceFrame, the stream
// thread's receive step (jitter buffer and decode into the playout ring),
// and the device's Read of the block.
void BM_ReceiveStep(benchmark::State& state)
{
    Bench b(state.range(0));
    std::vector<EventPtr> events;
    for (const Bytes& p : b.payloads)
        events.push_back(VoiceEvent(0, p));
    uint32_t ts = 1000;
    size_t i = 0;
    std::vector<uint8_t> block(kFrameBytes);
    for (auto _ : state) {
        b.Advance();
        iax2_event* e = events[i++ % events.size()].get();
        e->ts = ts;
        ts += 20;
        b.stream->PutVoiceFrame(e);
        b.stream->ReceiveTick();
        uint32_t length = kFrameBytes;
        b.stream->Read(block.data(), &length);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(CodecName(state.range(0)));
}
BENCHMARK(BM_ReceiveStep)->Arg(0)->Arg(1);

// The send side of one frame: the device's Write of a captured block and
// the stream thread's send step (encode and the voice frame through the core).
void BM_SendStep(benchmark::State& state)
{
    Bench b(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        b.Advance();
        b.stream->Write(AsBytes(&b.tone[(i++ % 50) * kFrameSamples]), kFrameBytes);
        benchmark::DoNotOptimize(b.stream->SendTick());
        if (i % 256 == 0) {
            // The peer's socket would fill up: empty it outside the measurement.
            state.PauseTiming();
            b.peer.Drain();
            state.ResumeTiming();
        }
    }
    state.SetLabel(CodecName(state.range(0)));
}
BENCHMARK(BM_SendStep)->Arg(0)->Arg(1);

// The codec alone, one 20 ms frame each way.
void BM_CodecEncode(benchmark::State& state)
{
    auto codec = MakeCodec(state.range(0));
    const std::vector<int16_t> tone = Tone(kFrameSamples * 50, 1000.0);
    uint8_t out[kFrameBytes];
    size_t i = 0;
    for (auto _ : state) {
        int samples = kFrameSamples;
        int room = codec->SamplesToBytes(kFrameSamples);
        codec->Encode(samples, &tone[(i++ % 50) * kFrameSamples], room, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(CodecName(state.range(0)));
}
BENCHMARK(BM_CodecEncode)->Arg(0)->Arg(1);

void BM_CodecDecode(benchmark::State& state)
{
    auto codec = MakeCodec(state.range(0));
    auto encoder = MakeCodec(state.range(0));
    const std::vector<int16_t> tone = Tone(kFrameSamples * 50, 1000.0);
    std::vector<Bytes> payloads;
    for (int i = 0; i < 50; ++i)
        payloads.push_back(Encode(*encoder, &tone[static_cast<size_t>(i * kFrameSamples)]));
    int16_t pcm[IaxMediaStreamSource::kCodecRoomSamples];
    size_t i = 0;
    for (auto _ : state) {
        const Bytes& p = payloads[i++ % payloads.size()];
        int bytes = static_cast<int>(p.size());
        int room = IaxMediaStreamSource::kCodecRoomSamples;
        codec->Decode(bytes, p.data(), room, pcm);
        benchmark::DoNotOptimize(pcm);
    }
    state.SetLabel(CodecName(state.range(0)));
}
BENCHMARK(BM_CodecDecode)->Arg(0)->Arg(1);

}  // namespace
