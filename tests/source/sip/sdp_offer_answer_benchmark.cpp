// Cost of the SDP work of one offer: reading a peer's body, choosing the
// codec against our offer, and writing our answer; and of reading a body
// with the most formats a peer may send.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <string>

#include "codecs/audio_codecs.h"
#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"

namespace {

// Four benchmarks time the steps separately, with their setup outside the measured loops. The
// offer text here feeds the parsing and negotiation runs, while MakeCall supplies a call with a
// local SDP to the negotiation and answer runs.
const std::string kOffer =
    "v=0\r\no=- 1580279215 3512218463 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
    "m=audio 10154 RTP/AVP 96 97 8 0 101\r\na=rtpmap:96 opus/48000/2\r\na=rtpmap:97 iLBC/8000\r\n"
    "a=fmtp:97 mode=30\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\n";

const std::list<int> kOurs = {CODEC_PCMU, CODEC_PCMA, CODEC_GSM, CODEC_ILBC_30, CODEC_SPEEX_NB, CODEC_G729,
                              CODEC_TELEPHONE_EVENT};

std::unique_ptr<SipCall> MakeCall()
{
    auto call = std::make_unique<SipCall>(nullptr, 1, nullptr);
    call->SetLocalAddress(0xC0000201);
    call->SetAudioPort(33000);
    call->BuildSdp("KQ", "kq", "", "", kOurs);
    return call;
}

void BM_ParseOffer(benchmark::State& state)
{
    // DoNotOptimize keeps the compiler from dropping a parse whose result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(SdpContents::Parse(kOffer.data(), kOffer.size()));
}
BENCHMARK(BM_ParseOffer);

void BM_NegotiateCodec(benchmark::State& state)
{
    // Keeps log output out of the measured time.
    Log::SetLevel(Log::None);
    const std::unique_ptr<SipCall> call = MakeCall();
    // Dereferenced without a check, so kOffer must stay a body that Parse accepts.
    const SdpContents offer = *SdpContents::Parse(kOffer.data(), kOffer.size());
    for (auto _ : state) {
        uint8_t payload = 0, eventPayload = 0;
        SdpMedium local, peer;
        benchmark::DoNotOptimize(SipCallManager::NegotiateCodec(*call->GetLocalSdp(), offer, &payload, &eventPayload,
                                                                &local, &peer, "audio"));
    }
}
BENCHMARK(BM_NegotiateCodec);

void BM_BuildAndWriteAnswer(benchmark::State& state)
{
    const std::unique_ptr<SipCall> call = MakeCall();
    call->SetCodec(CODEC_ILBC_30);
    // 97 and 101 are the numbers kOffer gives iLBC and telephone-event.
    call->SetPayloads(98, 101, 97, 101);
    for (auto _ : state) {
        call->BuildSdp("KQ", "kq", "", "", kOurs);
        benchmark::DoNotOptimize(call->LocalSdpBody());
    }
}
BENCHMARK(BM_BuildAndWriteAnswer);

void BM_ParseMostFormats(benchmark::State& state)
{
    // The m= line is left open here: the loop appends the format numbers, then the CRLF closes it.
    std::string body = "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\nm=audio 4000 RTP/AVP";
    for (size_t i = 0; i < SdpContents::kMaxFormats; ++i)
        body += " " + std::to_string(i);
    body += "\r\n";
    // Formats 0 to 95 get no rtpmap; from 96, where RTP's dynamic payload types start, each gets
    // one, such as 96 with x96/8000.
    for (size_t i = 96; i < SdpContents::kMaxFormats; ++i)
        body += "a=rtpmap:" + std::to_string(i) + " x" + std::to_string(i) + "/8000\r\n";
    for (auto _ : state) {
        std::optional<SdpContents> sdp = SdpContents::Parse(body.data(), body.size());
        // Codecs() is part of the measured time; front() relies on the body's single m= line
        // having been read.
        benchmark::DoNotOptimize(sdp->Media().front().Codecs());
    }
}
BENCHMARK(BM_ParseMostFormats);

}  // namespace
