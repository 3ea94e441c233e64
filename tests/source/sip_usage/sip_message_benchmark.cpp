// How fast SIP messages are read and written (the parser runs on every
// datagram the SIP thread receives), and how fast a request is answered.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"

namespace {

const std::string kInvite =
    "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds;rport\r\n"
    "Via: SIP/2.0/TCP proxy.example.com:5070;branch=z9hG4bKa1;received=192.0.2.7\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@biloxi.example.com>\r\n"
    "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@pc33.atlanta.example.com;transport=udp>\r\n"
    "Record-Route: <sip:proxy.example.com;lr>\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, MESSAGE, NOTIFY, REFER, SUBSCRIBE\r\n"
    "Supported: replaces\r\n"
    "User-Agent: benchmark\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 142\r\n"
    "\r\n"
    "v=0\r\no=alice 2890844526 2890844526 IN IP4 pc33.atlanta.example.com\r\ns=-\r\nc=IN IP4 192.0.2.101\r\n"
    "t=0 0\r\nm=audio 49172 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

void ParseInvite(benchmark::State& state)
{
    for (auto _ : state) {
        auto message = sipusage::SipMessage::Parse(kInvite.data(), kInvite.size());
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kInvite.size()));
}
BENCHMARK(ParseInvite);

void ParseAndReadDialogHeaders(benchmark::State& state)
{
    for (auto _ : state) {
        auto message = sipusage::SipMessage::Parse(kInvite.data(), kInvite.size());
        sipusage::NameAddr from, to;
        message->GetFrom(from);
        message->GetTo(to);
        uint32_t cseq = 0;
        std::string method;
        message->GetCSeq(cseq, method);
        auto contacts = message->Contacts();
        benchmark::DoNotOptimize(contacts);
    }
}
BENCHMARK(ParseAndReadDialogHeaders);

void Encode(benchmark::State& state)
{
    auto message = sipusage::SipMessage::Parse(kInvite.data(), kInvite.size());
    for (auto _ : state) {
        std::string text = message->Encode();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(Encode);

// A request from the wire to its answer: libre's reader and transaction, the
// layer's checks and routing, the OPTIONS answer written and sent, and the
// hop to the SIP thread and back that every injected datagram takes.
void AnswerOptions(benchmark::State& state)
{
    Log::SetLevel(Log::Err);
    sipusage::UsageManager::Options options;
    options.localAddress = "127.0.0.1";
    sipusage::UsageManager manager(std::make_shared<sipusage::MasterProfile>(), options);
    if (!manager.start() || manager.addTransport(sipusage::TransportType::Udp, 0) == 0) {
        state.SkipWithError("no SIP transport");
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        // A branch of its own each time: a new transaction, not a retransmission.
        const std::string id = std::to_string(++n);
        std::string text = "OPTIONS sip:usage@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-b" + id +
                           "\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\n"
                           "From: <sip:bench@127.0.0.1>;tag=b1\r\nCall-ID: bench-" +
                           id + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        // Answers go to the discard port: nothing listens, nothing comes back.
        manager.injectDatagram(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "127.0.0.1", 9);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(AnswerOptions)->Iterations(20000);

}  // namespace
