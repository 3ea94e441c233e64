// Dialog state: identity, route sets and the requests made inside a dialog.
#include <gtest/gtest.h>

#include "sip_usage/dialog.h"

using namespace sipusage;

namespace {

SipMessage Parse(const std::string& text)
{
    std::unique_ptr<SipMessage> message = SipMessage::Parse(text.data(), text.size());
    EXPECT_TRUE(message);
    return message ? *message : SipMessage();
}

const std::string kInvite =
    "INVITE sip:bob@biloxi.example SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKa\r\n"
    "To: <sip:bob@biloxi.example>\r\n"
    "From: \"Alice\" <sip:alice@atlanta.example>;tag=ours\r\n"
    "Call-ID: dialog-1\r\n"
    "CSeq: 10 INVITE\r\n"
    "Contact: <sip:alice@192.0.2.1:5060>\r\n"
    "Record-Route: <sip:p2.example;lr>, <sip:p1.example;lr>\r\n"
    "\r\n";

TEST(DialogTest, TheCallersDialogReversesTheRouteAndCountsItsOwnSequence)
{
    SipMessage invite = Parse(kInvite);
    SipMessage ok = Parse("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKa\r\n"
                          "To: <sip:bob@biloxi.example>;tag=theirs\r\nFrom: <sip:alice@atlanta.example>;tag=ours\r\n"
                          "Call-ID: dialog-1\r\nCSeq: 10 INVITE\r\nContact: <sip:bob@192.0.2.9:5070>\r\n"
                          "Record-Route: <sip:p2.example;lr>, <sip:p1.example;lr>\r\n\r\n");
    std::shared_ptr<Dialog> dialog = Dialog::FromResponse(invite, ok);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Id().callId, "dialog-1");
    EXPECT_EQ(dialog->Id().localTag, "ours");
    EXPECT_EQ(dialog->Id().remoteTag, "theirs");

    SipMessage bye = dialog->MakeRequest("BYE");
    EXPECT_EQ(bye.RequestUriText(), "sip:bob@192.0.2.9:5070");
    std::vector<std::string> routes = bye.HeaderValues("Route");
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0], "<sip:p1.example;lr>");
    EXPECT_EQ(routes[1], "<sip:p2.example;lr>");
    EXPECT_EQ(bye.ToTag(), "theirs");
    EXPECT_EQ(bye.FromTag(), "ours");
    uint32_t cseq = 0;
    std::string method;
    ASSERT_TRUE(bye.GetCSeq(cseq, method));
    EXPECT_EQ(cseq, 11u);
    EXPECT_EQ(*bye.Header("Contact"), "<sip:alice@192.0.2.1:5060>");

    SipMessage ack = dialog->MakeAck(10);
    ASSERT_TRUE(ack.GetCSeq(cseq, method));
    EXPECT_EQ(cseq, 10u);
    EXPECT_EQ(method, "ACK");
    EXPECT_FALSE(ack.HasHeader("Contact"));
}

TEST(DialogTest, TheAnswerersDialogKeepsTheRouteOrderAndRefusesOldSequenceNumbers)
{
    SipMessage invite = Parse(kInvite);
    NameAddr contact;
    NameAddr::Parse("<sip:bob@192.0.2.9:5070>", contact);
    std::shared_ptr<Dialog> dialog = Dialog::FromRequest(invite, "mine", contact);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Id().localTag, "mine");
    EXPECT_EQ(dialog->Id().remoteTag, "ours");
    SipMessage bye = dialog->MakeRequest("BYE");
    EXPECT_EQ(bye.RequestUriText(), "sip:alice@192.0.2.1:5060");
    EXPECT_EQ(bye.HeaderValues("Route").front(), "<sip:p2.example;lr>");
    EXPECT_EQ(bye.ToTag(), "ours");
    EXPECT_EQ(bye.FromTag(), "mine");
    EXPECT_FALSE(dialog->AcceptRemoteCSeq(9));
    EXPECT_TRUE(dialog->AcceptRemoteCSeq(11));
    EXPECT_FALSE(dialog->AcceptRemoteCSeq(10));
}

TEST(DialogTest, AStrictRouterGetsTheTargetAsItsLastRoute)
{
    std::string text = kInvite;
    text.replace(text.find("Record-Route: <sip:p2.example;lr>, <sip:p1.example;lr>"),
                 std::string("Record-Route: <sip:p2.example;lr>, <sip:p1.example;lr>").size(),
                 "Record-Route: <sip:strict.example>");
    NameAddr contact;
    NameAddr::Parse("<sip:bob@192.0.2.9:5070>", contact);
    std::shared_ptr<Dialog> dialog = Dialog::FromRequest(Parse(text), "mine", contact);
    ASSERT_TRUE(dialog);
    SipMessage bye = dialog->MakeRequest("BYE");
    EXPECT_EQ(bye.RequestUriText(), "sip:strict.example");
    std::vector<std::string> routes = bye.HeaderValues("Route");
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], "<sip:alice@192.0.2.1:5060>");
}

TEST(DialogTest, ATargetRefreshMovesTheRemoteTarget)
{
    NameAddr contact;
    NameAddr::Parse("<sip:bob@192.0.2.9:5070>", contact);
    std::shared_ptr<Dialog> dialog = Dialog::FromRequest(Parse(kInvite), "mine", contact);
    ASSERT_TRUE(dialog);
    dialog->UpdateRemoteTarget(Parse("INVITE sip:bob@192.0.2.9 SIP/2.0\r\nContact: <sip:alice@198.51.100.4>\r\n\r\n"));
    EXPECT_EQ(dialog->RemoteTarget().ToString(), "sip:alice@198.51.100.4");
}

}  // namespace
