// Cost of the account work on the registration road: refreshing an
// account's profile before a request, building a fresh profile (a new
// public address), finding the account of a registration answer by its
// Call-ID as the account table grows, and the answer handling itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_with_accounts.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"

namespace {

// Accounts that registered through a proxy, each with the Call-ID of its registration.
std::unique_ptr<SipCallManager> MakeManager(int accounts, CallManagerCallbacks* table)
{
    auto manager = SipManagerWithAccounts(table, accounts, "proxy.example.com");
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    for (auto& [id, user] : manager->Users())
        user.SetRegistrationCallId("call-" + std::to_string(id) + "@192.0.2.1");
    return manager;
}

void BM_UpdateContact(benchmark::State& state)
{
    Log::SetLevel(Log::None);
    SipUser user(nullptr, std::make_shared<sipusage::MasterProfile>(), 1, "alice", "pw", "proxy.example.com:5070",
                 "example.com", "Alice", true);
    user.SetReceivedAddress("203.0.113.7", 5062);
    for (auto _ : state)
        user.UpdateContact();
    state.SetLabel("ns per refresh of the profile");
}
BENCHMARK(BM_UpdateContact);

void BM_BuildProfile(benchmark::State& state)
{
    Log::SetLevel(Log::None);
    SipUser user(nullptr, std::make_shared<sipusage::MasterProfile>(), 1, "alice", "pw", "proxy.example.com:5070",
                 "example.com", "Alice", true);
    for (auto _ : state)
        benchmark::DoNotOptimize(user.BuildProfile());
    state.SetLabel("ns per new profile");
}
BENCHMARK(BM_BuildProfile);

void BM_FindUserByCallId(benchmark::State& state)
{
    CallManagerCallbacks table{};
    auto manager = MakeManager(static_cast<int>(state.range(0)), &table);
    const std::string last = "call-" + std::to_string(state.range(0)) + "@192.0.2.1";
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->FindUserByCallId(last));
    state.SetLabel("ns per answer, accounts = range (the last one matches)");
}
BENCHMARK(BM_FindUserByCallId)->Arg(1)->Arg(10)->Arg(100);

// A refresh answered with 200 while the account is registered: the look-up,
// the state test, and nothing more (the common case every few minutes).
void BM_RefreshAnswered(benchmark::State& state)
{
    CallManagerCallbacks table{};
    auto manager = MakeManager(10, &table);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        manager->FindUser(10)->SetRegistrationState(REG_REGISTERED);
    }
    std::string text = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1;rport=5060\r\n"
                       "From: <sip:user10@host10.example.com>;tag=1\r\nTo: <sip:user10@host10.example.com>;tag=2\r\n"
                       "Call-ID: call-10@192.0.2.1\r\nCSeq: 2 REGISTER\r\nContact: <sip:user10@192.0.2.1>;expires=70\r\n"
                       "Content-Length: 0\r\n\r\n";
    std::unique_ptr<sipusage::SipMessage> response = sipusage::SipMessage::Parse(text.data(), text.size());
    for (auto _ : state)
        manager->onSuccess(sipusage::ClientRegistrationHandle(), *response);
    state.SetLabel("ns per 200 to a refresh");
}
BENCHMARK(BM_RefreshAnswered);

}  // namespace
