// Transfers of SIP calls against sipp on 127.0.0.1: the hold, then the
// REFER and what its outcome (the REFER's answer, the sipfrag of the last
// NOTIFY) does to the call; an unanswered incoming call sent elsewhere by
// 302; attended transfer with Replaces; and the REFERs peers send us, which
// the GUI accepts (a new call on the old call's port), refuses or leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "baresip_peer.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "scoped_timer_clock.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_status_to_cause.h"
#include "sip_usage/invite_session.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kIncomingCall = 7;
constexpr int kTransferRequested = 16;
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
    // One header's value in a message's header text ("" when absent);
    // `name` may list the compact form too ("Call-ID|i").
    static std::string HeaderOf(const std::string& headers, const std::string& name)
    {
        std::smatch found;
        if (!std::regex_search(headers, found, std::regex("\r\n(?:" + name + "): *([^\r]*)", std::regex::icase)))
            return "";
        return found[1];
    }
    // The messages a sipp trace shows that begin with `start` ("INVITE sip:",
    // "SIP/2.0 200"), whole (headers and body), in order.
    static std::vector<std::string> Traced(const std::string& trace, const std::string& start)
    {
        std::vector<std::string> found;
        for (size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1)) {
            if (at != 0 && trace[at - 1] != '\n')
                continue;
            const size_t headersEnd = trace.find("\r\n\r\n", at);
            if (headersEnd == std::string::npos)
                break;
            const std::string length = HeaderOf(trace.substr(at, headersEnd - at), "Content-Length|l");
            size_t bodySize = 0;
            std::smatch digits;
            const std::regex number("\\d+");
            if (std::regex_search(length, digits, number))
                bodySize = std::stoul(digits[0]);
            found.push_back(trace.substr(at, headersEnd + 4 + bodySize - at));
        }
        return found;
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
        extra.insert(extra.end(), {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))});
        ASSERT_TRUE(sipp.Start(c.scenario, port, "", 1, extra));
        const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
        ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << sipp.Errors();

        ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
        // Held first; a quick answer to the hold may already have sent the REFER.
        const int state = State(handle);
        EXPECT_TRUE(state == CALL_HELD || state == CALL_TRANSFERRING) << state;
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
            // The hang-up waits for the resuming re-INVITE's answer, so the peer
            // sees its ACK before our BYE, as the scenario expects.
            EXPECT_TRUE(WaitFor(
                [&] {
                    return WithCall(handle, [](SipCall* call) {
                        return call && call->GetInviteSession().isValid() &&
                               call->GetInviteSession()->newestOfferAnswered();
                    });
                },
                10000ms));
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

// A transfer made while an earlier hold's re-INVITE is still unanswered
// queues its own hold; the REFER waits for the answer to that one, so the
// REFER and a re-INVITE never travel at the same time (through a proxy they
// may arrive swapped, and the peer refuses the lower CSeq with 500).
TEST_F(SipTransfer, ABlindTransferRefersOnlyAfterItsOwnHoldIsAnswered)
{
    const uint64_t account = Account();
    SippPeer sipp;
    const int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_transferee_answers_hold_late.xml", port, "", 1,
                           {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(port)).c_str(), &handle), 0);
    ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << sipp.Errors();
    // Hold, resume and transfer at once: the peer takes a second over the first re-INVITE.
    ASSERT_EQ(manager->CallHold(handle), 0);
    ASSERT_EQ(manager->CallUnhold(handle), 0);
    ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
    ASSERT_TRUE(WaitEntry(kTransferSucceeded, 1, 20000ms)) << sipp.Errors() << sipp.Messages();
    EXPECT_TRUE(Events(kTransferFailed).empty());
    EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms)) << "the transferor hangs up";
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    const std::string trace = sipp.Messages();
    const std::vector<std::string> invites = Sent(trace, "INVITE");
    ASSERT_EQ(invites.size(), 3u) << "the call, the first hold, the transfer's hold (the resume replaced): " << trace;
    EXPECT_NE(Traced(trace, "INVITE sip:").back().find("a=sendonly"), std::string::npos) << trace;
    ASSERT_EQ(Sent(trace, "REFER").size(), 1u) << trace;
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

// Attended: with both calls held, the REFER on the first names the second's
// peer and carries Replaces with the second dialog's Call-ID, to-tag (the
// peer's) and from-tag (ours); while the second call is not held nothing goes out.
TEST_F(SipTransfer, AnAttendedTransferRefersWithTheOtherDialogInReplaces)
{
    const uint64_t account = Account();
    SippPeer transferee;
    const int transfereePort = FreeUdpPort();
    ASSERT_TRUE(transferee.Start("uas_transferee_succeeds.xml", transfereePort, "", 1,
                                 {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    SippPeer other;
    const int otherPort = FreeUdpPort();
    ASSERT_TRUE(other.Start("uas_held_then_bye.xml", otherPort, "", 1,
                            {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    uint64_t call = 0;
    uint64_t second = 0;
    ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(transfereePort)).c_str(), &call), 0);
    ASSERT_EQ(manager->CallCreate(account, ("sip:carol@127.0.0.1:" + std::to_string(otherPort)).c_str(), &second), 0);
    ASSERT_TRUE(WaitState(call, CALL_CONNECTED)) << transferee.Errors();
    ASSERT_TRUE(WaitState(second, CALL_CONNECTED)) << other.Errors();

    EXPECT_EQ(manager->CallTransferAttended(call, second), -2) << "the other call is not held";
    EXPECT_EQ(State(call), CALL_CONNECTED);
    EXPECT_EQ(State(second), CALL_CONNECTED);
    // No REFER came on either call: the GUI's answers to one do nothing.
    uint64_t placed = 0;
    EXPECT_EQ(manager->CallAcceptTransferRequest(call, &placed), -2);
    EXPECT_EQ(manager->CallRejectTransferRequest(call), -2);
    EXPECT_EQ(WithCall(call, [&](SipCall*) { return manager->Calls().size(); }), 2u) << "no call placed";
    EXPECT_EQ(State(call), CALL_CONNECTED);

    ASSERT_EQ(manager->CallHold(second), 0);
    ASSERT_EQ(manager->CallHold(call), 0);
    ASSERT_TRUE(WaitFor([&] { return transferee.CountMessages("a=recvonly") >= 1; }, 10000ms));
    ASSERT_TRUE(WaitFor([&] { return other.CountMessages("a=recvonly") >= 1; }, 10000ms));
    const std::string beforeRefer = transferee.Messages();
    EXPECT_TRUE(Sent(beforeRefer, "REFER").empty()) << "nothing was sent for the refused transfer";
    EXPECT_EQ(Sent(beforeRefer, "INVITE").size(), 2u) << "the INVITE and the one hold";

    ASSERT_EQ(manager->CallTransferAttended(call, second), 0);
    ASSERT_TRUE(WaitEntry(kTransferSucceeded)) << transferee.Errors();
    EXPECT_EQ(Events(kTransferSucceeded).front().args, (std::vector<std::string>{std::to_string(call)}));
    EXPECT_TRUE(WaitFor([&] { return CallGone(call); }, 10000ms)) << "the transferor hangs up";
    EXPECT_EQ(transferee.Wait(20s), 0) << transferee.Errors() << transferee.Messages();

    // The second dialog as its peer saw it.
    const std::string otherTrace = other.Messages();
    const std::vector<std::string> invites = Sent(otherTrace, "INVITE");
    ASSERT_FALSE(invites.empty()) << otherTrace;
    const std::string callId = HeaderOf(invites[0], "Call-ID|i");
    std::smatch tag;
    const std::string from = HeaderOf(invites[0], "From|f");
    ASSERT_TRUE(std::regex_search(from, tag, std::regex(";tag=([^;>\\s]+)"))) << from;
    const std::string ourTag = tag[1];
    const std::vector<std::string> answers = Traced(otherTrace, "SIP/2.0 200");
    ASSERT_FALSE(answers.empty()) << otherTrace;
    const std::string to = HeaderOf(answers[0], "To|t");
    ASSERT_TRUE(std::regex_search(to, tag, std::regex(";tag=([^;>\\s]+)"))) << to;
    const std::string peerTag = tag[1];

    const std::vector<std::string> refers = Sent(transferee.Messages(), "REFER");
    ASSERT_EQ(refers.size(), 1u);
    const std::string referTo = HeaderOf(refers[0], "Refer-To|r");
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(referTo, parts, std::regex("<sip:carol@127\\.0\\.0\\.1\\?Replaces=([^>]*)>"))) << referTo;
    // RFC 3891 in a URI header: ";" and "=" escaped, "@" as the Call-ID has it or escaped.
    std::string replaces = std::regex_replace(parts[1].str(), std::regex("%3B", std::regex::icase), ";");
    replaces = std::regex_replace(replaces, std::regex("%3D", std::regex::icase), "=");
    replaces = std::regex_replace(replaces, std::regex("%40", std::regex::icase), "@");
    EXPECT_EQ(replaces, callId + ";to-tag=" + peerTag + ";from-tag=" + ourTag);

    ASSERT_EQ(manager->CallHangup(second), 0);
    EXPECT_EQ(other.Wait(20s), 0) << other.Errors() << other.Messages();
}

// A REFER from the peer: shown to the GUI (entry 16) when the call is
// connected and the Refer-To a sip URI; the GUI's accept answers 202 and
// calls the target (with only the Replaces the Refer-To embedded) on the old
// call's RTP port, whose progress the referrer hears in NOTIFYs; a refusal,
// or no answer for 30 s on the manager's clock, answers 488, after which
// neither answer does anything. Other REFERs are refused 488 unseen.
TEST_F(SipTransfer, AReferFromThePeerWaitsForTheGuiWhichAcceptsRefusesOrLetsItLapse)
{
    enum Answer { kAccept, kReject, kLapse, kRefusedUnseen };
    struct Case {
        const char* name;
        std::string referTo;  // "@" stands for the target's host and port
        Answer answer;
        std::vector<std::string> shown;  // entry 16 after the handle
        std::string replaces;            // in the target's INVITE
        bool holdFirst = false;
    };
    const std::vector<Case> cases = {
        {"accepted", "Refer-To: \"Carol C\" <sip:carol@@>", kAccept, {"Carol C", "carol", "carol@@"}, ""},
        {"accepted with Replaces and another header",
         "Refer-To: <sip:carol@@?Subject=hi&Replaces=abc%40host%3Bto-tag%3D12%3Bfrom-tag%3D34>",
         kAccept,
         {"carol", "carol", "carol@@"},
         "abc@host;to-tag=12;from-tag=34"},
        {"refused by the GUI", "Refer-To: <sips:carol@@>", kReject, {"carol", "carol", "carol@@"}, ""},
        {"left unanswered", "Refer-To: <sip:carol@@>", kLapse, {"carol", "carol", "carol@@"}, ""},
        {"a tel URI", "Refer-To: <tel:+15551234>", kRefusedUnseen, {}, ""},
        {"no Refer-To", "Subject: no target", kRefusedUnseen, {}, ""},
        {"while held by us", "", kRefusedUnseen, {}, "", true},
    };
    std::atomic<double> clock{1.0e12};
    std::atomic<int> clockReads{0};
    const ScopedTimerClock timerClock(*manager, [&] {
        ++clockReads;
        return clock.load();
    });
    const uint64_t account = Account();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        SippPeer target;
        const int targetPort = FreeUdpPort();
        const std::string targetAddress = "127.0.0.1:" + std::to_string(targetPort);
        if (c.answer == kAccept)
            ASSERT_TRUE(target.Start("uas_wait_bye.xml", targetPort));
        SippPeer referrer;
        const int referrerPort = FreeUdpPort();
        const std::string rtp = std::to_string(FreeUdpPortBlock(2));
        if (c.holdFirst)
            ASSERT_TRUE(referrer.Start("uas_refers_when_held.xml", referrerPort, "", 1, {"-set", "rtp", rtp}));
        else
            ASSERT_TRUE(referrer.Start("uas_refers.xml", referrerPort, "", 1,
                                       {"-set", "rtp", rtp, "-set", "refer_to",
                                        std::regex_replace(c.referTo, std::regex("@@"), "@" + targetAddress)}));
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(referrerPort)).c_str(), &handle),
                  0);
        if (c.holdFirst) {
            ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << referrer.Errors();
            ASSERT_EQ(manager->CallHold(handle), 0);
        }
        if (c.answer == kRefusedUnseen) {
            EXPECT_EQ(referrer.Wait(20s), 0) << referrer.Errors() << referrer.Messages();
            EXPECT_EQ(referrer.CountMessages("SIP/2.0 488"), 1);
            EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
            EXPECT_TRUE(Events(kTransferRequested).empty());
            continue;
        }
        ASSERT_TRUE(WaitEntry(kTransferRequested)) << referrer.Errors();
        std::vector<std::string> shown = {std::to_string(handle)};
        for (const std::string& text : c.shown)
            shown.push_back(std::regex_replace(text, std::regex("@@"), "@" + targetAddress));
        EXPECT_EQ(Events(kTransferRequested).front().args, shown);
        EXPECT_EQ(State(handle), CALL_CONNECTED) << "the REFER waits for the GUI";
        const size_t calls = WithCall(handle, [&](SipCall*) { return manager->Calls().size(); });

        if (c.answer == kReject) {
            ASSERT_EQ(manager->CallRejectTransferRequest(handle), 0);
            EXPECT_NE(State(handle), CALL_TRANSFER_REQUESTED);
        } else if (c.answer == kLapse) {
            const auto passed = [&](int reads) {
                return WaitFor([&] { return clockReads.load() >= reads + 3; }, 10000ms);
            };
            clock = clock.load() + SipCallManager::kReferAnswerTimeoutMs - 1;
            ASSERT_TRUE(passed(clockReads.load()));
            EXPECT_EQ(referrer.CountMessages("SIP/2.0 488"), 0) << "still within the bound";
            clock = clock.load() + 1;
            ASSERT_TRUE(WaitFor([&] { return referrer.CountMessages("SIP/2.0 488") == 1; }, 10000ms));
        }
        if (c.answer != kAccept) {
            uint64_t placed = 0;
            EXPECT_EQ(manager->CallRejectTransferRequest(handle), -2) << "answered already";
            EXPECT_EQ(manager->CallAcceptTransferRequest(handle, &placed), -2) << "answered already";
            EXPECT_LE(WithCall(handle, [&](SipCall*) { return manager->Calls().size(); }), calls) << "no call placed";
            EXPECT_EQ(referrer.Wait(20s), 0) << referrer.Errors() << referrer.Messages();
            EXPECT_EQ(referrer.CountMessages("SIP/2.0 488"), 1);
            EXPECT_EQ(referrer.CountMessages("SIP/2.0 202"), 0);
            EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
            continue;
        }

        const uint16_t port = WithCall(handle, [](SipCall* call) { return call ? call->GetAudioPort() : 0; });
        ASSERT_NE(port, 0);
        uint64_t placed = 0;
        ASSERT_EQ(manager->CallAcceptTransferRequest(handle, &placed), 0);
        EXPECT_NE(placed, handle);
        uint64_t again = 0;
        EXPECT_EQ(manager->CallAcceptTransferRequest(handle, &again), -2) << "one REFER, one new call";
        ASSERT_TRUE(WaitState(placed, CALL_CONNECTED)) << target.Errors();
        // The referrer hangs up once the last NOTIFY says the target answered.
        EXPECT_EQ(referrer.Wait(20s), 0) << referrer.Errors() << referrer.Messages();
        EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
        EXPECT_EQ(WithCall(placed, [&](SipCall* call) {
                      return call && call->GetAudioPort() == port && manager->RtpPorts().IsTaken(port);
                  }),
                  true)
            << "the new call keeps the old call's port, which the old call's end did not give back";
        const std::string referrerTrace = referrer.Messages();
        EXPECT_EQ(referrer.CountMessages("SIP/2.0 202"), 1);
        std::vector<std::string> fragments;
        for (const std::string& notify : Traced(referrerTrace, "NOTIFY sip:")) {
            EXPECT_EQ(HeaderOf(notify, "Event|o"), "refer;id=1");
            fragments.push_back(notify.substr(notify.find("\r\n\r\n") + 4));
        }
        ASSERT_GE(fragments.size(), 2u) << referrerTrace;
        EXPECT_EQ(fragments.front(), "SIP/2.0 100 Trying\r\n");
        EXPECT_EQ(fragments.back(), "SIP/2.0 200 OK\r\n");

        ASSERT_EQ(manager->CallHangup(placed), 0);
        EXPECT_EQ(target.Wait(20s), 0) << target.Errors() << target.Messages();
        const std::vector<std::string> invites = Traced(target.Messages(), "INVITE sip:");
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_EQ(invites[0].rfind("INVITE sip:carol@" + targetAddress, 0), 0u) << invites[0];
        EXPECT_NE(invites[0].find("\r\nm=audio " + std::to_string(port) + " "), std::string::npos) << invites[0];
        EXPECT_EQ(HeaderOf(invites[0], "Replaces"), c.replaces);
        EXPECT_EQ(HeaderOf(invites[0], "Subject|s"), "") << "only Replaces is taken from the Refer-To";
        EXPECT_NE(HeaderOf(invites[0], "Referred-By|b"), "");
        EXPECT_FALSE(WithCall(placed, [&](SipCall*) { return manager->RtpPorts().IsTaken(port); }));
    }
}

// A blind transfer between real phones: alice (us) calls bob, a baresip
// registered at kamailio, and transfers him to "carol", which kamailio
// routes to a second baresip. On the wire: the hold re-INVITE, then one
// REFER to sip:carol@127.0.0.1 (the account's domain); bob calls carol, his
// last sipfrag says 200, and we report entry 17 and send BYE.
TEST_F(SipTransfer, BaresipTransfersToCarolWhomKamailioRoutesToAnotherPhone)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    BaresipPeer bob;
    BaresipPeer carol;
    const std::string proxy = StartRegisteredPhones(kamailio, bob, carol);
    ASSERT_FALSE(HasFailure());

    TempDir run;
    TsharkCapture capture(run.File("transfer.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
    const long account = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
    ASSERT_NE(account, -1);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), "bob", &handle), 0);
    ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << kamailio.Log() << bob.Output();

    ASSERT_EQ(manager->CallTransfer(handle, "carol"), 0);
    ASSERT_TRUE(WaitEntry(kTransferSucceeded, 1, 20000ms)) << bob.Output() << carol.Output() << kamailio.Log();
    EXPECT_EQ(Events(kTransferSucceeded).front().args, (std::vector<std::string>{std::to_string(handle)}));
    EXPECT_TRUE(Events(kTransferFailed).empty());
    EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
    ASSERT_TRUE(WaitFor([&] { return kamailio.CountLog("RPL 200 OK for BYE") >= 1; }, 10000ms)) << kamailio.Log();
    capture.Stop();

    // Our requests through kamailio, in order, each once: INVITE (again
    // with credentials), the hold re-INVITE, the REFER, the BYE.
    const std::string us = std::to_string(sipPort);
    std::vector<std::string> ours;
    std::vector<std::string> seen;
    std::string referTo;
    size_t holdAt = 0;
    for (const std::string& line :
         capture.Decode({"-d", "udp.port==" + std::to_string(kamailio.Port()) + ",sip", "-Y", "sip.Method", "-T",
                         "fields", "-e", "udp.srcport", "-e", "sip.Method", "-e", "sip.CSeq", "-e", "sip.Refer-To",
                         "-e", "sdp.media_attr"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line);
        if (f.size() < 3 || f[0] != us || std::find(seen.begin(), seen.end(), f[2]) != seen.end())
            continue;
        seen.push_back(f[2]);
        if (f[1] == "INVITE" && f.size() > 4 && f[4].find("sendonly") != std::string::npos && holdAt == 0)
            holdAt = ours.size() + 1;
        if (f[1] == "REFER" && f.size() > 3)
            referTo = f[3];
        ours.push_back(f[1]);
    }
    const auto at = [&](const std::string& method) {
        return std::find(ours.begin(), ours.end(), method) - ours.begin() + 1;
    };
    ASSERT_EQ(std::count(ours.begin(), ours.end(), "REFER"), 1) << ::testing::PrintToString(ours);
    ASSERT_NE(holdAt, 0u) << "a hold re-INVITE went out " << ::testing::PrintToString(ours);
    EXPECT_LT(static_cast<long>(holdAt), at("REFER")) << ::testing::PrintToString(ours);
    EXPECT_LT(at("REFER"), at("BYE")) << ::testing::PrintToString(ours);
    EXPECT_EQ(std::count(ours.begin(), ours.end(), "BYE"), 1) << ::testing::PrintToString(ours);
    EXPECT_EQ(referTo, "<sip:carol@127.0.0.1>");
    // bob called carol through kamailio, and carol answered.
    EXPECT_GE(kamailio.CountLog("REQ INVITE sip:carol@127.0.0.1"), 1) << kamailio.Log();
    EXPECT_TRUE(carol.WaitForOutput("Call established", 10s)) << carol.Output();
}

}  // namespace
