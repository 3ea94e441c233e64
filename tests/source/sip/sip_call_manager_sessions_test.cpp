// Which call a new invite session belongs to: only the call whose own INVITE
// made it, never a neighbour of a held call.
#include <gtest/gtest.h>

#include <memory>

#include "callback_recorder.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_call_session_fixture.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/master_profile.h"
#include "test_ports.h"

namespace {

class SipCallSessions : public SipCallSessionFixture {
protected:
    static sipusage::SipMessage Response(const std::string& callId)
    {
        sipusage::SipMessage response = sipusage::SipMessage::MakeResponse(180, "Ringing");
        response.AddHeader("Call-ID", callId);
        return response;
    }
    SipCall* BoundTo(const sipusage::ClientInviteSessionHandle& session)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        return manager->FindCallBySession(session);
    }
};

TEST_F(SipCallSessions, ACallTakesOnlyTheDialogOfItsOwnInvite)
{
    using OfferAnswer = sipusage::InviteSessionHandler::OfferAnswerType;
    SipCall* held = PlaceCall(101, "call-a", CALL_OUTGOING);
    SipCall* other = PlaceCall(102, "call-b", CALL_OUTGOING);
    const sipusage::ClientInviteSessionHandle first = NewSession();
    manager->onNewSession(first, OfferAnswer::None, Response("call-a"));
    ASSERT_EQ(BoundTo(first), held);
    held->SetState(CALL_HELD);

    // A second dialog naming the held call's INVITE: the held call keeps its
    // own, and no other call is handed a dialog its INVITE never made.
    const sipusage::ClientInviteSessionHandle second = NewSession();
    manager->onNewSession(second, OfferAnswer::None, Response("call-a"));
    EXPECT_EQ(BoundTo(second), nullptr);
    EXPECT_EQ(BoundTo(first), held);
    EXPECT_FALSE(other->GetInviteSession());

    // A dialog of an INVITE nobody here sent binds nothing; and none without Call-ID.
    manager->onNewSession(second, OfferAnswer::None, Response("call-z"));
    manager->onNewSession(second, OfferAnswer::None, sipusage::SipMessage::MakeResponse(180, "Ringing"));
    EXPECT_EQ(BoundTo(second), nullptr);

    // The other call's own dialog.
    manager->onNewSession(second, OfferAnswer::None, Response("call-b"));
    EXPECT_EQ(BoundTo(second), other);

    // A removed call leaves no session behind.
    EXPECT_EQ(manager->RemoveCall(102), 0);
    EXPECT_EQ(BoundTo(second), nullptr);
}

}  // namespace
