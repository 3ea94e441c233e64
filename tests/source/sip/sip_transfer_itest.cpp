// Transfers of SIP calls against sipp on 127.0.0.1: the hold, then the
// REFER and what its outcome (the REFER's answer, the sipfrag of the last
// NOTIFY) does to the call; an unanswered incoming call sent elsewhere by 302.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_status_to_cause.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"

using namespace std::chrono_literals;

namespace {

constexpr int kIncomingCall = 7;
constexpr int kTransferSucceeded = 17;
constexpr int kTransferFailed = 18;

class SipTransfer : public SipCallFixture {
protected:
    uint64_t Account()
    {
        const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool WaitState(uint64_t handle, int state)
    {
        return WaitFor([&] { return State(handle) == state; }, 10000ms);
    }
    // Our requests of a method in a sipp trace, in order, each once.
    static std::vector<std::string> Sent(const std::string& trace, const std::string& method)
    {
        std::vector<std::string> found;
        std::vector<std::string> cseqs;
        const std::regex start(method + " sip:[^\\r]*\\r\\n");
        for (std::sregex_iterator it(trace.begin(), trace.end(), start), end; it != end; ++it) {
            const size_t at = static_cast<size_t>(it->position());
            const size_t stop = trace.find("\r\n\r\n", at);
            const std::string headers = trace.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
            std::smatch cseq;
            if (!std::regex_search(headers, cseq, std::regex("\r\nCSeq: *(\\d+)", std::regex::icase)))
                continue;
            if (std::find(cseqs.begin(), cseqs.end(), cseq[1].str()) != cseqs.end())
                continue;
            cseqs.push_back(cseq[1]);
            found.push_back(headers);
        }
        return found;
    }
};

TEST_F(SipTransfer, ABlindTransferHoldsThenRefersAndItsOutcomeEndsOrResumesTheCall)
{
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> extra;
        int status;  // the outcome's status: 2xx succeeds
    };
    const std::vector<Case> cases = {
        {"the last NOTIFY says 200", "uas_transferee_succeeds.xml", {}, 200},
        {"the last NOTIFY says 486", "uas_transferee_fails.xml", {"-set", "frag", "SIP/2.0 486 Busy Here"}, 486},
        {"the last NOTIFY says 180", "uas_transferee_fails.xml", {"-set", "frag", "SIP/2.0 180 Ringing"}, 180},
        {"the REFER is refused 403", "uas_transferee_refuses.xml", {}, 403},
    };
    const uint64_t account = Account();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        SippPeer sipp;
        const int port = FreeUdpPort();
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"-set", "rtp", std::to_string(FreeUdpPort() & ~1)});
        ASSERT_TRUE(sipp.Start(c.scenario, port, "", 1, extra));
        const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
        ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << sipp.Errors();

        ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
        EXPECT_EQ(State(handle), CALL_HELD) << "held first";
        if (c.status >= 200 && c.status < 300) {
            ASSERT_TRUE(WaitEntry(kTransferSucceeded)) << sipp.Errors();
            EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms)) << "the transferor hangs up";
            EXPECT_TRUE(Events(kTransferFailed).empty());
        } else {
            ASSERT_TRUE(WaitEntry(kTransferFailed)) << sipp.Errors();
            const std::vector<RecordedEvent> failed = Events(kTransferFailed);
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].args,
                      (std::vector<std::string>{std::to_string(handle), std::to_string(SipStatusToCause(c.status))}));
            EXPECT_TRUE(WaitState(handle, CALL_CONNECTED)) << "resumed";
            EXPECT_TRUE(Events(kTransferSucceeded).empty());
            ASSERT_EQ(manager->CallHangup(handle), 0);
        }
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
        const std::string trace = sipp.Messages();
        const std::vector<std::string> refers = Sent(trace, "REFER");
        ASSERT_EQ(refers.size(), 1u) << trace;
        std::smatch referTo;
        ASSERT_TRUE(std::regex_search(refers[0], referTo, std::regex("\r\nRefer-To: *<?([^\r>]*)>?")));
        EXPECT_EQ(referTo[1].str(), "sip:carol@127.0.0.1");
        // The REFER follows the answered hold.
        EXPECT_LT(trace.find("a=sendonly"), trace.find("REFER sip:")) << trace;
    }
}

TEST_F(SipTransfer, AnUnansweredIncomingCallIsSentToTheTargetBy302)
{
    Account();
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_redirected.xml", FreeUdpPort(), "127.0.0.1:" + std::to_string(sipPort), 1,
                           {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = std::stoull(Events(kIncomingCall).front().args.at(1));  // after the account
    EXPECT_EQ(manager->CallTransfer(handle, ""), -2) << "no target";
    ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
    ASSERT_TRUE(WaitEntry(kTransferSucceeded));
    EXPECT_EQ(Events(kTransferSucceeded).front().args, (std::vector<std::string>{std::to_string(handle)}));
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    const std::string trace = sipp.Messages();
    const size_t moved = trace.find("SIP/2.0 302 ");
    ASSERT_NE(moved, std::string::npos) << trace;
    const std::string response = trace.substr(moved, trace.find("\r\n\r\n", moved) - moved);
    std::vector<std::string> contacts;
    const std::regex contact("\r\n(Contact|m): *([^\r]*)", std::regex::icase);
    for (std::sregex_iterator it(response.begin(), response.end(), contact), end; it != end; ++it)
        contacts.push_back((*it)[2]);
    EXPECT_EQ(contacts, (std::vector<std::string>{"<sip:carol@127.0.0.1>"})) << response;
    EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
}

}  // namespace
