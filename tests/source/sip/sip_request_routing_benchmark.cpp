// Cost of choosing the account for an incoming request as the account table
// grows (the worst case: no rule matches, every rule walks every account),
// and of telling a typed text from a SIP address.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_with_accounts.h"
#include "sip_usage/sip_message.h"

namespace {

// The same user name goes into the Request-URI and the To header, under two different hosts, so a
// rule that reads either one sees that name.
std::unique_ptr<sipusage::SipMessage> Request(const std::string& user)
{
    std::string text = "INVITE sip:" + user + "@192.0.2.9 SIP/2.0\r\nVia: SIP/2.0/UDP 203.0.113.7;branch=z9hG4bK1\r\n"
                       "To: <sip:" + user + "@elsewhere.org>\r\nFrom: <sip:c@192.0.2.50>;tag=1\r\nCall-ID: c1\r\n"
                       "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    return sipusage::SipMessage::Parse(text.data(), text.size());
}

void BM_MatchUserNoMatch(benchmark::State& state)
{
    // Declared before the manager, which is handed its address, so that it is destroyed after it.
    CallManagerCallbacks table{};
    auto manager = SipManagerWithAccounts(&table, static_cast<int>(state.range(0)), "");
    auto request = Request("nobody");
    // Taken once outside the timed loop, so the figure holds the matching and not this lock. It is
    // released before the manager is destroyed.
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->MatchUser(*request));
    state.SetLabel("ns per request, accounts = range");
}
BENCHMARK(BM_MatchUserNoMatch)->Arg(1)->Arg(10)->Arg(100);

// The table stays at ten accounts, so the result compares directly with the Arg(10) run of
// BM_MatchUserNoMatch.
void BM_MatchUserById(benchmark::State& state)
{
    CallManagerCallbacks table{};
    auto manager = SipManagerWithAccounts(&table, 10, "");
    auto request = Request("user10");
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->MatchUser(*request));
}
BENCHMARK(BM_MatchUserById);

void BM_ParseSipUri(benchmark::State& state)
{
    Log::SetLevel(Log::None);
    const char* texts[] = {"\"Bob Smith\" <sip:bob@example.com;transport=tcp>", "+1 (555) 123-4567"};
    // The benchmark argument is an index into texts: 0 is the name-addr, 1 the telephone number. A
    // further text needs its own Arg below and a label, since every index but 0 is labelled as a
    // telephone number.
    const char* text = texts[state.range(0)];
    char scheme[8];
    char user[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(SipCallManager::ParseSipUri(text, scheme, sizeof scheme, user, sizeof user));
    state.SetLabel(state.range(0) == 0 ? "name-addr" : "telephone number");
}
BENCHMARK(BM_ParseSipUri)->Arg(0)->Arg(1);

}  // namespace
