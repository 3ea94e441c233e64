// How fast SIP messages are read and written: the parser runs on every
// datagram the SIP thread receives.
#include <benchmark/benchmark.h>

#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"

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

}  // namespace
