// What an incoming INVITE costs the engine: a stranger's INVITE refused
// while the calls of unknown users are at their limit (a flood), and an
// INVITE for an account that becomes a call, is announced and is rejected.
// Each INVITE reaches the stack's UDP port from a socket that plays the
// caller and acknowledges the final answer over the same socket, as a real
// caller would, so the ACK ends the server transaction and nothing is
// retransmitted behind the measured loop. The CPU column is the whole
// process's (SIP thread included); the time column also holds the hand-overs
// between this thread and the SIP thread. The stranger's engine_us counter
// leaves out this thread, which plays the caller (writing the INVITE,
// reading the answer, writing the ACK): what the engine's own threads spent
// on each. A fixed number of INVITEs per run, because the transactions an
// INVITE leaves behind live on for Timer I and a figure must not depend on
// how long the run took.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>

#include "codecs/audio_codecs.h"
#include "core/callback_defaults.h"
#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

namespace {

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// INVITEs per run, the same every time (see above).
constexpr int kInvitesPerRun = 2000;
// How long the stack may take to answer one INVITE on a loaded machine.
constexpr std::chrono::milliseconds kAnswerLimit{5000};

class Phone {
public:
    Phone()
    {
        Log::SetLevel(Log::None);
        m_table.version = CM_API_VERSION;
        FillDefaultCallbacks(&m_table);
        SipCallManager::SetStackOptions({"127.0.0.1", {}});
        m_manager = std::make_unique<SipCallManager>(&m_table, "bench", static_cast<uint16_t>(FreeUdpPort()), -1, -1,
                                                     false, true);
        m_manager->AddCodec(CODEC_PCMU);
        m_manager->AddCodec(CODEC_TELEPHONE_EVENT);
        m_manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
    }
    ~Phone()
    {
        m_manager.reset();
        SipCallManager::SetStackOptions({});
    }

    SipCallManager& Manager() { return *m_manager; }

    // An INVITE with an offer to `user`; returns its Call-ID.
    std::string Invite(const std::string& user)
    {
        const std::string callId = "bench-" + std::to_string(++m_count);
        const std::string body =
            "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        Send("INVITE sip:" + user + "@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(m_caller.Port()) + ";branch=z9hG4bK" + callId + "\r\nFrom: <sip:bob@127.0.0.1>;tag=" +
               callId + "\r\nTo: <sip:" + user + "@127.0.0.1>\r\nCall-ID: " + callId +
               "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:bob@127.0.0.1:" +
               std::to_string(m_caller.Port()) + ">\r\nContent-Type: application/sdp\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
        return callId;
    }

    // Waits until the INVITE with `callId` has become a call; its handle, 0 when it did not.
    uint64_t WaitForCall(const std::string& callId)
    {
        const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::recursive_mutex> lock(m_manager->CallsMutex());
                if (SipCall* call = m_manager->FindCallByCallId(callId))
                    return call->GetHandle();
            }
            // Provisional answers are not needed; reading them keeps the socket's buffer small.
            m_caller.Receive(std::chrono::milliseconds(1));
        }
        return 0;
    }

    // Waits for the final answer to the INVITE with `callId` and acknowledges
    // it; false when none came.
    bool Acknowledge(const std::string& callId)
    {
        const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
        while (std::chrono::steady_clock::now() < end) {
            std::optional<std::string> datagram = m_caller.Receive(std::chrono::milliseconds(100));
            if (!datagram)
                continue;
            std::unique_ptr<sipusage::SipMessage> response =
                sipusage::SipMessage::Parse(datagram->data(), datagram->size());
            if (!response || !response->IsResponse() || response->StatusCode() < 300)
                continue;
            auto header = [&](const char* name) {
                const std::string* value = response->Header(name);
                return value ? *value : std::string();
            };
            sipusage::NameAddr to;
            response->GetTo(to);
            Send("ACK sip:" + to.Uri().User() + "@127.0.0.1 SIP/2.0\r\nVia: " + header("Via") + "\r\nFrom: " +
                 header("From") + "\r\nTo: " + header("To") + "\r\nCall-ID: " + header("Call-ID") +
                 "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
            if (header("Call-ID") != callId)
                continue;
            m_manager->GetEventQueue().DispatchEvents();
            return true;
        }
        return false;
    }

private:
    void Send(const std::string& message) { m_caller.SendTo(m_manager->GetUdpPort(), message); }

    CallManagerCallbacks m_table{};
    std::unique_ptr<SipCallManager> m_manager;
    TestUdpSocket m_caller;
    uint64_t m_count = 0;
};

// A flood at the limit: each stranger is refused with 480 before any
// account, port or call is made for it.
void BM_StrangerRefusedAtTheLimit(benchmark::State& state)
{
    Phone phone;
    for (size_t i = 0; i < SipCallManager::kMaxUnknownUserCalls; ++i)
        phone.Invite("ringing" + std::to_string(i));
    // One socket, handled in order: once a stranger is refused, every ringing call is there.
    if (!phone.Acknowledge(phone.Invite("stranger"))) {
        state.SkipWithError("the stranger was not refused");
        return;
    }
    const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double callerBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        if (!phone.Acknowledge(phone.Invite("stranger"))) {
            state.SkipWithError("the stranger was not refused");
            break;
        }
    }
    const double engine = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                          (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerBefore);
    state.counters["engine_us"] = benchmark::Counter(engine * 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StrangerRefusedAtTheLimit)
    ->MeasureProcessCPUTime()
    ->Iterations(kInvitesPerRun)
    ->Unit(benchmark::kMicrosecond);

// An INVITE for the account: the call with its ports and offer, the codec
// choice, the event for the GUI, then the GUI's rejection (486) and the ACK.
void BM_CallTakenAndRejected(benchmark::State& state)
{
    Phone phone;
    SipCallManager& manager = phone.Manager();
    for (auto _ : state) {
        const std::string callId = phone.Invite("alice");
        const uint64_t handle = phone.WaitForCall(callId);
        if (handle == 0 || manager.CallReject(handle) != 0 || !phone.Acknowledge(callId)) {
            state.SkipWithError("the INVITE made no call");
            break;
        }
    }
}
BENCHMARK(BM_CallTakenAndRejected)
    ->MeasureProcessCPUTime()
    ->Iterations(kInvitesPerRun)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
