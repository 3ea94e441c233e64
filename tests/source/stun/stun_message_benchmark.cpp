// What the STUN hook costs every datagram of the SIP socket: SIP passing
// through it, and binding responses matched against many tests.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "core/log.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/usage_manager.h"
#include "stun/stun_message.h"
#include "stun_test_messages.h"

namespace {

// Times UdpTransport::OnDatagram for a SIP request and for a STUN binding response. Transport
// hands out one transport per number of recorded tests and keeps it in a static map, so repeated
// runs of a benchmark reuse it and the sending of tests stays outside the timed loops. The manager
// is declared before the map and is therefore destroyed after the transports built on it.
sipusage::UdpTransport& Transport(int tests)
{
    Log::SetLevel(Log::None);
    static sipusage::UsageManager manager(std::make_shared<sipusage::MasterProfile>());
    static std::map<int, std::unique_ptr<sipusage::UdpTransport>> transports;
    auto& made = transports[tests];
    if (!made) {
        made = std::make_unique<sipusage::UdpTransport>(manager);
        for (int i = 0; i < tests; ++i)
            made->stunSendTest(sipusage::TransportTuple{sipusage::TransportType::Udp, "127.0.0.1", 9}, false, false,
                               static_cast<uint32_t>(i));
    }
    return *made;
}

void BM_SipDatagramPassesTheHook(benchmark::State& state)
{
    sipusage::UdpTransport& transport = Transport(1);
    const std::string sip = "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                            "Call-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(transport.OnDatagram(reinterpret_cast<const uint8_t*>(sip.data()), sip.size()));
}
BENCHMARK(BM_SipDatagramPassesTheHook);

void BM_BindingResponseMatchedAmongTests(benchmark::State& state)
{
    const int tests = static_cast<int>(state.range(0));
    sipusage::UdpTransport& transport = Transport(tests);
    StunMessage::TransactionId id{};
    // Tests are numbered from 0, so with Arg(64) this fetches the id of test 63, the last one
    // recorded. A search in recording order would meet it last.
    transport.stunTransactionId(static_cast<uint32_t>(tests - 1), id);
    const std::string response =
        StunTestBindingResponse(std::string(id.begin(), id.end()), StunTestAddress{"127.0.0.2", 40000},
                                StunTestAddress{"127.0.0.1", 3478}, StunTestAddress{"127.0.0.2", 3479});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            transport.OnDatagram(reinterpret_cast<const uint8_t*>(response.data()), response.size()));
}
BENCHMARK(BM_BindingResponseMatchedAmongTests)->Arg(1)->Arg(8)->Arg(64);

}  // namespace
