// How a SIP call's end reaches the GUI: the entry and cause for every way a
// session ends, for calls the GUI knows and for those it never heard of.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_call_session_fixture.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/master_profile.h"
#include "test_ports.h"

namespace {

using Reason = sipusage::InviteSessionHandler::TerminatedReason;

constexpr int kCallRejected = 12;
constexpr int kCallHangup = 15;
constexpr int kCallFailed = 22;

class SipCallEndings : public SipCallSessionFixture {
protected:
    // A call in `state` bound to a session of its own (never sent).
    sipusage::InviteSessionHandle Place(uint64_t handle, int state)
    {
        const std::string callId = "call-" + std::to_string(handle);
        PlaceCall(handle, callId, state);
        sipusage::ClientInviteSessionHandle session = NewSession();
        manager->onNewSession(session, sipusage::InviteSessionHandler::None, Response(180, callId));
        return session;
    }
    static sipusage::SipMessage Response(int status, const std::string& callId)
    {
        sipusage::SipMessage response = sipusage::SipMessage::MakeResponse(status, "Reason");
        response.AddHeader("Call-ID", callId);
        return response;
    }
    std::vector<RecordedEvent> Events()
    {
        manager->GetEventQueue().DispatchEvents();
        return CallbackRecorder::Instance().Events();
    }
    bool Gone(uint64_t handle)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        return manager->FindSipCall(handle) == nullptr;
    }
};

TEST_F(SipCallEndings, EveryEndOfACallTheGuiKnowsGivesOneEntry)
{
    struct Case {
        const char* what;
        int state;
        Reason reason;
        int status;  // of the related response; 0: none
        int entry;   // 0: none
        int cause;
    };
    const Case cases[] = {
        {"the peer's BYE", CALL_CONNECTED, Reason::RemoteBye, 0, kCallHangup, 16},
        {"our BYE answered", CALL_CONNECTED, Reason::LocalBye, 200, kCallHangup, 16},
        {"the caller's CANCEL", CALL_ALERTING, Reason::RemoteCancel, 0, kCallHangup, 16},
        {"our CANCEL", CALL_REMOTE_RINGING, Reason::LocalCancel, 487, kCallHangup, 16},
        {"a REFER", CALL_TRANSFERRING, Reason::Referred, 0, kCallHangup, 16},
        {"a failure response", CALL_OUTGOING, Reason::Error, 503, kCallFailed, 63},
        // No response explains the error: a temporary failure (500).
        {"an error without response", CALL_CONNECTED, Reason::Error, 0, kCallFailed, 41},
        // A time-out is a time-out (408), not an unimplemented service.
        {"a time-out", CALL_OUTGOING, Reason::Timeout, 0, kCallFailed, 102},
        {"a replaced session", CALL_CONNECTED, Reason::Replaced, 0, kCallFailed, 79},
        // Our 200 offered and its ACK never answered: the GUI accepted this
        // call, so it hears of the end although the hang-up transition refuses.
        {"a BYE before the ACK's answer", CALL_AWAITING_OFFER, Reason::RemoteBye, 0, kCallHangup, 16},
        {"no ACK for our offer", CALL_AWAITING_OFFER, Reason::Timeout, 0, kCallFailed, 102},
        // Calls whose end the GUI has had already, or that it never knew.
        {"a refused re-offer", CALL_REMOTE_REJECTED, Reason::Rejected, 0, 0, 0},
        {"a takeover that never came", CALL_REPLACING, Reason::RemoteCancel, 0, 0, 0},
    };
    uint64_t handle = 500;
    for (const Case& c : cases) {
        CallbackRecorder::Instance().Clear();
        ++handle;
        sipusage::InviteSessionHandle session = Place(handle, c.state);
        const sipusage::SipMessage related = Response(c.status ? c.status : 200, "call-" + std::to_string(handle));
        manager->onTerminated(session, c.reason, c.status ? &related : nullptr);
        EXPECT_TRUE(Gone(handle)) << c.what;
        const std::vector<RecordedEvent> events = Events();
        if (c.entry == 0) {
            EXPECT_TRUE(events.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].entry, c.entry) << c.what;
        EXPECT_EQ(events[0].args, (std::vector<std::string>{std::to_string(handle), std::to_string(c.cause)}))
            << c.what;
    }
}

TEST_F(SipCallEndings, EarlySdpThatDoesNotReadEndsTheCallAsNotAcceptable)
{
    // Early SDP that does not read counts as one without audio: 488, not 484.
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        auto call = std::make_unique<SipCall>(nullptr, 602, &manager->GetEventQueue());
        call->SetLocalAddress(0x7f000001);
        call->SetAudioPort(33000);
        call->BuildSdp("s", "o", "", "", {CODEC_PCMU});
        call->SetState(CALL_OUTGOING);
        SipCall* placed = call.get();
        manager->Calls()[602] = std::move(call);
        sipusage::MessageBody body;
        body.data = "v=0 and nothing else";
        EXPECT_EQ(manager->HandleEarlyMedia(placed, Response(183, "call-602"), body), -2);
    }
    EXPECT_TRUE(Gone(602));
    const std::vector<RecordedEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entry, kCallRejected);
    EXPECT_EQ(events[0].args, (std::vector<std::string>{"602", "58"}));
}

}  // namespace
