// Which account answers a request from outside, the dialog sets that ask
// for it, and what a closed connection does to the registered accounts.
#include <gtest/gtest.h>

#include <memory>

#include "callback_recorder.h"
#include "log_capture.h"
#include "sip/sip_call_manager.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip/vlm_app_dialog_set_factory.h"
#include "sip/vlm_uas_app_dialog_set.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"

namespace {

using sipusage::SipMessage;

// Builds a minimal INVITE from the three parts that account matching looks at. An empty `to` or
// `via` leaves that header out altogether, which is how the cases below reach the rules that do
// without it. From, Call-ID and CSeq are the same in every request, so they cannot explain a
// difference between two results.
std::unique_ptr<SipMessage> MakeRequest(const std::string& requestUri, const std::string& to, const std::string& via)
{
    std::string text = "INVITE " + requestUri + " SIP/2.0\r\n";
    if (!via.empty())
        text += "Via: SIP/2.0/UDP " + via + ";branch=z9hG4bK1\r\n";
    if (!to.empty())
        text += "To: " + to + "\r\n";
    // The empty line at the end closes the header section, and the zero Content-Length says that
    // no body follows.
    text += "From: <sip:caller@192.0.2.50>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    return SipMessage::Parse(text.data(), text.size());
}

// The manager is built with a SIP port of 0 and so opens no transports. Requests reach it only
// through the direct calls in the tests.
class SipRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<CallManagerCallbacks>();
        table->version = CM_API_VERSION;
        CallbackRecorder::Install(table.get());
        manager = std::make_unique<SipCallManager>(table.get(), "test-agent", 0, 0, 0, true, true);
    }
    // The manager holds a raw pointer to the callback table, so it has to go while the table is
    // still alive.
    void TearDown() override { manager.reset(); }

    // Ids must differ within a test, because emplace on a key already present adds nothing. The id
    // also decides between equal accounts, where the lower one wins.
    void AddAccount(uint64_t id, const std::string& user, const std::string& domain)
    {
        // The manager's SIP thread is running from construction on, so the map is changed only
        // under its mutex.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        manager->Users().emplace(id, SipUser(manager->GetUsageManager(), manager->GetMasterProfile(), id, user, "pw",
                                             "", domain, user, true));
    }

    // The id of the matched account, 0 for none.
    uint64_t Match(const SipMessage& request)
    {
        // Held until the id has been read, since the returned pointer refers to an account inside
        // the guarded map.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->MatchUser(request);
        return user ? user->GetId() : 0;
    }

    // Declared before the manager because members are destroyed in reverse order, which makes the
    // table outlive its user.
    std::unique_ptr<CallManagerCallbacks> table;
    std::unique_ptr<SipCallManager> manager;
};

// The accounts overlap on purpose. The name alice fits 10, 13 and 15, so the id that comes back
// shows whether a host was compared, and 10 and 15 share a whole AOR to show which of two equals
// is taken.
TEST_F(SipRoutingTest, RulesAreTriedInOrderAndLogWhichOneMatched)
{
    AddAccount(10, "alice", "example.com");
    AddAccount(11, "bob", "pbx.test");
    AddAccount(12, "carol", "example.com");
    AddAccount(13, "alice", "other.net");
    AddAccount(15, "alice", "example.com");
    // An account of 0 expects no match, and logLine is then unused. Otherwise logLine may be just
    // a part of the logged line, enough to name the rule.
    struct Case {
        const char* name;
        std::string requestUri, to, via;
        uint64_t account;
        std::string logLine;
    };
    const Case cases[] = {
        {"To equal to the AOR wins over a user name", "sip:alice@192.0.2.9", "<sip:bob@pbx.test;transport=UDP>",
         "192.0.2.1", 11, "User matched by To: uri sip:bob@pbx.test;transport=UDP = bob <sip:bob@pbx.test;transport=UDP>"},
        {"To host differing only in case", "sip:carol@192.0.2.9", "<sip:carol@EXAMPLE.COM>", "192.0.2.1", 12,
         "User matched by RURI/to user w/ To host: RURI= sip:carol@192.0.2.9 To: sip:carol@EXAMPLE.COM User: "},
        {"Request-URI user with the To host", "sip:bob@192.0.2.9", "<sip:someone@pbx.test>", "192.0.2.1", 11,
         "User matched by RURI/to user w/ To host"},
        {"a To host that only begins with the AOR host", "sip:nobody@192.0.2.9", "<sip:carol@example.com.evil>",
         "192.0.2.1", 0, ""},
        {"sent to the contact through the account's server", "sip:bob@192.0.2.9:5060",
         "<sip:someone@elsewhere.org>", "pbx.test:5060", 11, "User matched by RURI and host pbx.test : "},
        {"sent to the contact from elsewhere", "sip:bob@192.0.2.9:5060", "<sip:someone@elsewhere.org>",
         "203.0.113.7", 11, "User matched by id: bob"},
        {"two accounts with one AOR: the lower id", "sip:alice@192.0.2.9", "<sip:alice@example.com>", "192.0.2.1", 10,
         "User matched by RURI/to user w/ To host"},
        {"without To, by Via host", "sip:alice@192.0.2.9", "", "other.net", 13, "User matched by RURI and host"},
        {"without To and Via, by user name", "sip:carol@192.0.2.9", "", "", 12, "User matched by id: carol"},
        {"user names compare without case", "sip:CAROL@192.0.2.9", "", "", 12, "User matched by id: carol"},
        {"nobody", "sip:zoe@192.0.2.9", "<sip:zoe@example.org>", "192.0.2.1", 0, ""},
        // User parts compare once unescaped (RFC 3261 19.1.4, RFC 4475 esc01).
        {"an escaped To user with the To host", "sip:nobody@192.0.2.9", "<sip:%63arol@example.com:5060>", "192.0.2.1",
         12, "User matched by RURI/to user w/ To host"},
        {"an escaped Request-URI user by Via host", "sip:%61lice@192.0.2.9", "", "other.net", 13,
         "User matched by RURI and host"},
        {"an escaped Request-URI user by user name", "sip:c%61rol@192.0.2.9", "", "", 12, "User matched by id: carol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SipMessage> request = MakeRequest(c.requestUri, c.to, c.via);
        ASSERT_TRUE(request);
        // A new capture for each case starts the counts at zero, so a line logged for an earlier
        // case cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(Match(*request), c.account);
        if (c.account)
            EXPECT_EQ(log.Count(c.logLine), 1) << log.Text();
        else
            EXPECT_EQ(log.Count("User matched"), 0) << log.Text();
    }
}

TEST_F(SipRoutingTest, TheMatchedAccountsProfileAnswersElseTheMasterProfile)
{
    AddAccount(21, "dave", "example.com");
    LogCapture log;
    std::unique_ptr<SipMessage> known = MakeRequest("sip:dave@192.0.2.9", "<sip:dave@example.com>", "192.0.2.1");
    // The cast succeeds only for a profile that belongs to an account. Had the master profile been
    // returned, the assertion would stop the test before the id is read.
    auto profile = std::dynamic_pointer_cast<SipUser::Profile>(manager->SelectUserProfile(*known));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->GetAccountId(), 21u);
    EXPECT_EQ(profile->getDefaultFrom().Uri().User(), "dave");

    // No account has the user erin or the host example.org, so each rule fails and the very same
    // master profile object is expected back.
    std::unique_ptr<SipMessage> unknown = MakeRequest("sip:erin@192.0.2.9", "<sip:erin@example.org>", "192.0.2.1");
    EXPECT_EQ(manager->SelectUserProfile(*unknown), manager->GetMasterProfile());
    // The capture covers both lookups, so a count of one also shows that the request for dave did
    // not take the fallback.
    EXPECT_EQ(log.Count("User not found; returning master profile"), 1);
}

TEST_F(SipRoutingTest, AccountsAreFoundByIdAndByTheCallIdOfTheirLastRegister)
{
    AddAccount(51, "kim", "example.com");
    AddAccount(52, "lee", "example.com");
    AddAccount(53, "max", "example.com");
    // Held to the end of the test because every lookup hands out a pointer into the guarded
    // accounts.
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    // Two accounts get the same Call-ID so that the lookup has to choose. It returns 52, the lower
    // id.
    manager->FindUser(52)->SetRegistrationCallId("abc@host");
    manager->FindUser(53)->SetRegistrationCallId("abc@host");
    EXPECT_EQ(manager->FindUser(51)->GetUserName(), "kim");
    EXPECT_EQ(manager->FindUser(50), nullptr);
    ASSERT_NE(manager->FindUserByCallId("abc@host"), nullptr);
    EXPECT_EQ(manager->FindUserByCallId("abc@host")->GetId(), 52u);
    // Call-IDs compare exactly: neither another case nor a mere prefix finds the account.
    EXPECT_EQ(manager->FindUserByCallId("ABC@host"), nullptr);
    EXPECT_EQ(manager->FindUserByCallId("abc@hos"), nullptr);
}

TEST_F(SipRoutingTest, DialogSetsAskTheManagerOrKeepTheirFixedProfile)
{
    AddAccount(31, "frank", "example.com");
    std::unique_ptr<SipMessage> request = MakeRequest("sip:frank@192.0.2.9", "<sip:frank@example.com>", "192.0.2.1");
    LogCapture log;
    VlmAppDialogSetFactory factory(manager.get());
    std::shared_ptr<sipusage::AppDialogSet> made = factory.createAppDialogSet(*manager->GetUsageManager(), *request);
    ASSERT_TRUE(std::dynamic_pointer_cast<VlmUASAppDialogSet>(made));
    // The account is looked up when the profile is asked for, through the manager that the factory
    // passed on to the set.
    auto chosen = std::dynamic_pointer_cast<SipUser::Profile>(made->selectUASUserProfile(*request));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->GetAccountId(), 31u);
    EXPECT_EQ(log.Count("VlmAppDialogSetFactory: new set for INVITE sip:frank@192.0.2.9"), 1) << log.Text();
    EXPECT_EQ(log.Count("VlmUASAppDialogSet: selecting profile for INVITE"), 1);

    // The same request would lead to account 31 through the manager. Getting `fixed` back shows
    // that this kind of set does not ask it.
    auto fixed = std::make_shared<sipusage::UserProfile>();
    VlmAppDialogSet own(fixed);
    EXPECT_EQ(own.selectUASUserProfile(*request), fixed);
    EXPECT_EQ(log.Count("VlmAppDialogSet: fixed profile for INVITE"), 1);

    // Without a manager there is nobody to ask, and the answer is a null profile rather than a
    // crash.
    VlmUASAppDialogSet orphan(nullptr);
    EXPECT_EQ(orphan.selectUASUserProfile(*request), nullptr);
}

// Each account stands for one relation to the closed connection: gina only shares its transport,
// hank's domain is its address, ivan registered from it, and jill uses another transport.
TEST_F(SipRoutingTest, AClosedConnectionRefreshesEveryRegisteredAccountOfItsTransport)
{
    AddAccount(41, "gina", "pbx.test:5080");
    AddAccount(42, "hank", "192.0.2.30");
    AddAccount(43, "ivan", "example.com");
    AddAccount(44, "jill", "pbx.test:5080");
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        for (uint64_t id : {41, 42, 43})
            manager->FindUser(id)->SetTransport(SipUser::kTransportTcp);
        // Ivan's domain does not name this address, so the stored source tuple is all that ties
        // him to the connection.
        sipusage::TransportTuple source{sipusage::TransportType::Tcp, "192.0.2.30", 5060};
        manager->FindUser(43)->SetRegistrationSource(source);
        for (uint64_t id : {41, 42, 43, 44})
            manager->FindUser(id)->SetRegistrationState(User::kRegistered);
        manager->FindUser(44)->SetTransport(SipUser::kTransportUdp);
    }
    LogCapture log;
    manager->onConnectionTerminated({sipusage::TransportType::Tcp, "192.0.2.30", 5060});
    EXPECT_EQ(log.Count("Got connection terminated message for TCP 192.0.2.30:5060"), 1) << log.Text();
    // The source tuple line reads "Matched user's", so this text counts direct address matches
    // alone. Hank's domain has no port and still matches the tuple at 5060.
    EXPECT_EQ(log.Count("Matched user aor= "), 1);
    EXPECT_EQ(log.Count("Matched user aor= hank <sip:hank@192.0.2.30;transport=TCP>"), 1) << log.Text();
    EXPECT_EQ(log.Count("Matched user's source tuple, aor= ivan <sip:ivan@example.com;transport=TCP>"), 1);
    // gina is tied to nothing but registered over TCP too; jill uses UDP.
    EXPECT_EQ(log.Count("Forcing refresh..."), 3);

    log.Clear();
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        // An unregistered account has nothing to refresh, so hank drops out of the second round.
        manager->FindUser(42)->SetRegistrationState(User::kUnregistered);
    }
    // Now gina matches by host and port. The two refreshes are hers and ivan's; jill has the same
    // domain and port but stays out because of UDP.
    manager->onConnectionTerminated({sipusage::TransportType::Tcp, "pbx.test", 5080});
    EXPECT_EQ(log.Count("Matched user aor= gina <sip:gina@pbx.test:5080;transport=TCP>"), 1) << log.Text();
    EXPECT_EQ(log.Count("Forcing refresh..."), 2);
}

}  // namespace
