// The SIP manager's operations that hand presence, messaging and voicemail
// to their handlers, against kamailio on 127.0.0.1 as registrar and
// presence server: each one's request reaches the server for the address
// the manager built (the account's own, or a user of its domain).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "peer_process.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "test_ports.h"

using namespace std::chrono_literals;

namespace {

// Sends presence, messaging and voicemail requests through the manager and finds them again in the
// kamailio log, which shows the address each was made for. SetUp() leaves a manager on a free
// port, and WaitLog() polls the server's log, since a return of 0 does not say that the request
// has arrived. The test registers the account first; the contact id from AddContact() then carries
// the messages, the composing state, the refresh and the removal. Ids moved by 1000 belong to
// nothing and stand for the refused case, -2.
class SipForwarding : public SipManagerFixture {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("kamailio");
        SipManagerFixture::SetUp();
        MakeManager(FreeUdpPort(), false);
        ASSERT_TRUE(manager->IsSetUp());
    }
    // The count is a minimum, so a request that is sent again does not break the check.
    bool WaitLog(const KamailioPeer& kamailio, const std::string& text, int count = 1)
    {
        return WaitFor([&] { return kamailio.CountLog(text) >= count; }, 10000ms);
    }
};

TEST_F(SipForwarding, PublicationContactsMessagesAndVoicemailReachTheServer)
{
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    const std::string domain = "127.0.0.1:" + std::to_string(kamailio.Port());
    LogCapture log;
    const long id = manager->AddUser("alice", "alicepw", "", domain.c_str(), "Alice");
    ASSERT_NE(id, -1);
    const uint64_t account = static_cast<uint64_t>(id);
    ASSERT_EQ(manager->RegisterUser(account, true), 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            // The wait pumps the event queue itself, so a registration that completes between two
            // polls reaches the recorder on the next one.
            manager->GetEventQueue().DispatchEvents();
            return !CallbackRecorder::Instance().EventsOf(CM_EV_USER_REGISTERED).empty();
        },
        10000ms))
        << kamailio.Log();

    EXPECT_EQ(manager->PublishStatus(account + 1000, 1, "online", 60), -2) << "no such account";
    EXPECT_EQ(manager->PublishStatus(account, 1, "online", 60), 0);
    EXPECT_TRUE(WaitLog(kamailio, "REQ PUBLISH sip:alice@" + domain)) << kamailio.Log();
    EXPECT_EQ(manager->PublishStatus(account, 0, "away", 60), 0) << "an update is 0 as well";
    EXPECT_TRUE(log.Contains("PublishStatus: updating"));

    uint64_t contact = 0;
    EXPECT_EQ(manager->AddContact(account + 1000, "bob", &contact, 60), -2);
    // The bare name is completed with the account's domain: bob becomes sip:bob@ plus that domain
    // in the SUBSCRIBE.
    ASSERT_EQ(manager->AddContact(account, "bob", &contact, 60), 0);
    EXPECT_TRUE(WaitLog(kamailio, "REQ SUBSCRIBE sip:bob@" + domain)) << kamailio.Log();
    uint64_t message = 0;
    EXPECT_EQ(manager->SendPagerMessage(contact, 5, "hello", &message), 0);
    EXPECT_NE(message, 0u);
    EXPECT_TRUE(WaitLog(kamailio, "REQ MESSAGE sip:bob@" + domain)) << kamailio.Log();
    EXPECT_EQ(manager->SetComposingState(contact, 1), 0);
    // Two, because the pager message above has already left one such line in the log.
    EXPECT_TRUE(WaitLog(kamailio, "REQ MESSAGE sip:bob@" + domain, 2)) << "the is-composing indication";
    EXPECT_EQ(manager->RefreshContact(contact), 0);
    EXPECT_TRUE(log.Contains("RefreshContact: id= " + std::to_string(contact)));

    EXPECT_EQ(manager->StartMwi(account + 1000, 60), -2);
    EXPECT_EQ(manager->StartMwi(account, 60), 0);
    // The mailbox is the account's own address.
    EXPECT_TRUE(WaitLog(kamailio, "REQ SUBSCRIBE sip:alice@" + domain)) << kamailio.Log();

    EXPECT_EQ(manager->RemoveContact(contact), 0);
    EXPECT_TRUE(log.Contains("RemoveContact: id= " + std::to_string(contact)));
    EXPECT_EQ(manager->RemoveContact(contact + 1000), -2);
}

}  // namespace
