// Contacts' presence, instant messages and is-composing indications through
// the SIP manager's contact handler and publisher, engine to engine through
// kamailio (presence server and proxy); MESSAGEs from a socket of the test
// for what a peer may send; sipp for the ways a subscription fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "baresip_peer.h"
#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "presence/is_composing_contents.h"
#include "presence/sip_contact_handler.h"
#include "presence/sip_publisher.h"
#include "presence_test_peers.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_status_to_cause.h"
#include "sip_manager_fixture.h"
#include "sip_usage/usage_manager.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRegistered = CM_EV_USER_REGISTERED;
constexpr int kContactStatus = 52;
constexpr int kContactTerminated = 53;
constexpr int kContactRetrying = 54;
constexpr int kPublicationSucceeded = 55;
constexpr int kMessageReceived = 58;
constexpr int kMessageSent = 59;
constexpr int kMessageFailed = 60;
constexpr int kContactIsComposing = 61;
constexpr int kError = 62;
// What an event carries in place of a contact handle when the sender matches none of the account's
// contacts: all 64 bits set, printed as an unsigned decimal.
const std::string kNone = std::to_string(static_cast<uint64_t>(-1));

// Runs a whole manager against a peer and looks at it from outside, through recorded callbacks,
// log lines and return codes. Network traffic runs in real time, while the timers follow a clock
// that moves just when a test steps it, so waits of minutes pass at once and exact deadlines can
// be checked.
class ContactPeerTest : public SipManagerFixture {
protected:
    void Make(int proxyPort)
    {
        // The manager has to exist before its clock can be replaced, and the clock is replaced
        // before an account or contact is added, so that no timer is armed on real time and then
        // compared with the stepped one.
        MakeManager(FreeUdpPort(), false);
        manager->SetTimerClock([this] { return now.load(); });
        proxy = "127.0.0.1:" + std::to_string(proxyPort);
    }
    uint64_t Add(const std::string& user, const std::string& display)
    {
        long id = manager->AddUser(user.c_str(), (user + "pw").c_str(), proxy.c_str(), "127.0.0.1", display.c_str());
        // EXPECT and not ASSERT, because the fatal assertions of GoogleTest can be used only in
        // functions that return void. The same holds for the other helpers here that return a
        // value.
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    std::shared_ptr<sipusage::UserProfile> Profile(uint64_t id)
    {
        // The lock covers the use of the raw SipUser pointer. What leaves the function is a shared
        // pointer, so the profile stays valid after the mutex is released. An unknown id gives
        // null.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        return user ? user->GetProfile() : nullptr;
    }
    uint64_t Watch(uint64_t account, const std::string& address)
    {
        sipusage::NameAddr target;
        EXPECT_TRUE(sipusage::NameAddr::Parse(address, target));
        uint64_t contact = 0;
        // The handle comes back through the reference argument, and 1800 is the lifetime asked for
        // in seconds, which goes out as the Expires header of the SUBSCRIBE. Adding the contact
        // also starts that subscription, so a peer may see it at once.
        EXPECT_EQ(manager->GetContactHandler().AddContact(account, Profile(account), target, contact, 1800), 0);
        return contact;
    }
    bool WaitEvents(int entry, size_t count, std::chrono::milliseconds limit = 10000ms)
    {
        return WaitFor([&] { return Events(entry).size() >= count; }, limit);
    }
    // Moves the manager's clock; its periodic pass fires what is due.
    void Step(double ms) { now = now.load() + ms; }
    // Runs the contact handler's timers now on the SIP thread, as the
    // periodic pass does; how many fired.
    size_t FireDue()
    {
        // runSync returns after the job has run, so the reference to the local is valid. The
        // manager's own pass may fire a due timer first, and then this returns 0; the tests
        // therefore use it to show that nothing is due, together with a look at the events or the
        // log, and wait for the effect when something is.
        size_t fired = 0;
        EXPECT_TRUE(
            manager->GetUsageManager()->runSync([&] { fired = manager->GetContactHandler().OnTimer(now.load()); }));
        return fired;
    }
    int State(uint64_t contact)
    {
        SipContactHandler::ContactInfo info;
        // -1 stands for a contact the handler no longer knows, which is how the tests see that a
        // record is gone.
        return manager->GetContactHandler().GetContactInfo(contact, info) ? info.subscriptionState : -1;
    }

    std::string proxy;
    std::atomic<double> now{7000000.0};
};

TEST_F(ContactPeerTest, PresenceMessagesAndTypingEngineToEngineThroughKamailio)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    Make(kamailio.Port());
    const uint64_t alice = Add("alice", "Alice");
    const uint64_t bob = Add("bob", "Bob");
    LogCapture log;
    ASSERT_EQ(manager->RegisterUser(alice, true), 0);
    ASSERT_EQ(manager->RegisterUser(bob, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 2)) << log.Text() << kamailio.Log();

    // Alice publishes "Away"; bob, watching her, gets it with the note.
    ASSERT_EQ(manager->GetPublisher().Add(alice, Profile(alice), 1, "Away", 600), 0);
    ASSERT_TRUE(WaitEvents(kPublicationSucceeded, 1)) << log.Text() << kamailio.Log();
    EXPECT_EQ(Events(kPublicationSucceeded)[0].args, std::vector<std::string>{std::to_string(alice)});
    const uint64_t aliceAtBob = Watch(bob, "<sip:alice@127.0.0.1>");
    ASSERT_TRUE(WaitFor(
        [&] {
            // The whole list is searched and not just its first entry, since other statuses may be
            // reported before the one that is waited for. The arguments are the watching account,
            // its handle for the contact, the status and the note.
            for (const RecordedEvent& e : Events(kContactStatus))
                if (e.args == std::vector<std::string>{std::to_string(bob), std::to_string(aliceAtBob), "1", "Away"})
                    return true;
            return false;
        },
        10000ms))
        << log.Text() << kamailio.Log();
    EXPECT_TRUE(log.Contains("onUpdateActive: contact <sip:alice@127.0.0.1> state= 1 note= Away")) << log.Text();
    EXPECT_EQ(State(aliceAtBob), SipContact::Subscribed);

    // A change reaches the watcher as an update of the same publication.
    ASSERT_EQ(manager->GetPublisher().Add(alice, Profile(alice), 1, "Busy", 600), 1);
    // The result is 1 for a changed note and for an unchanged one alike, so the log line is what
    // shows that the second call sent nothing.
    EXPECT_EQ(manager->GetPublisher().Add(alice, Profile(alice), 1, "Busy", 600), 1);
    EXPECT_TRUE(log.Contains("Add: status has not changed; relying on internal refresh -- publish not sent"));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<RecordedEvent> all = Events(kContactStatus);
            return !all.empty() && all.back().args.back() == "Busy";
        },
        10000ms))
        << log.Text();
    ASSERT_TRUE(WaitEvents(kPublicationSucceeded, 2));

    // Two messages at once go one after the other and are reported in order.
    const uint64_t bobAtAlice = Watch(alice, "<sip:bob@127.0.0.1>");
    uint64_t first = 0;
    uint64_t second = 0;
    SipContactHandler& handler = manager->GetContactHandler();
    // The length is passed beside the text, 5 for "hello" and 6 for "again!", and comes back in
    // the events as its own argument just before the text.
    ASSERT_EQ(handler.SendMessage(aliceAtBob, 5, "hello", first), 0);
    ASSERT_EQ(handler.SendMessage(aliceAtBob, 6, "again!", second), 0);
    EXPECT_GT(second, first);
    ASSERT_TRUE(WaitEvents(kMessageSent, 2)) << log.Text() << kamailio.Log();
    std::vector<RecordedEvent> sent = Events(kMessageSent);
    EXPECT_EQ(sent[0].args, (std::vector<std::string>{std::to_string(bob), std::to_string(aliceAtBob),
                                                      std::to_string(first), "5", "hello"}));
    EXPECT_EQ(sent[1].args, (std::vector<std::string>{std::to_string(bob), std::to_string(aliceAtBob),
                                                      std::to_string(second), "6", "again!"}));
    ASSERT_TRUE(WaitEvents(kMessageReceived, 2));
    std::vector<RecordedEvent> received = Events(kMessageReceived);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{std::to_string(alice), std::to_string(bobAtAlice), "bob",
                                                          "Bob", "text/plain", "5", "hello"}));
    EXPECT_EQ(received[1].args.back(), "again!");

    // Bob types: one indication, however often he says so.
    ASSERT_EQ(handler.SetMessageComposingState(aliceAtBob, 1), 0);
    // 5 is treated as typing just like 1, so with "active" already sent it is redundant: -2, and
    // nothing goes out.
    EXPECT_EQ(handler.SetMessageComposingState(aliceAtBob, 5), -2);
    EXPECT_TRUE(log.Contains("SetMessageComposingState: skipping redundant notification for state 5"));
    ASSERT_TRUE(WaitEvents(kContactIsComposing, 1)) << log.Text();
    // After the account, the contact, the user and the display name come the state, the content
    // type and the time of last activity. The last two are empty because the indication carried
    // neither.
    EXPECT_EQ(Events(kContactIsComposing)[0].args,
              (std::vector<std::string>{std::to_string(alice), std::to_string(bobAtAlice), "bob", "Bob", "1", "", ""}));
    // ... and stops for two minutes: alice's side ends it by itself.
    Step(SipContactHandler::kIdleTimeoutMs - 1000);
    EXPECT_EQ(FireDue(), 0u);
    EXPECT_EQ(Events(kContactIsComposing).size(), 1u);
    Step(1000);
    ASSERT_TRUE(WaitEvents(kContactIsComposing, 2)) << log.Text();
    // Here the display name is empty, where the indication before had "Bob": this report comes
    // from a timer and has no message to take a name from.
    EXPECT_EQ(Events(kContactIsComposing)[1].args,
              (std::vector<std::string>{std::to_string(alice), std::to_string(bobAtAlice), "bob", "", "0", "", ""}));
    EXPECT_TRUE(log.Contains("onIsComposingRecvTimeout: idle timeout id= " + std::to_string(bobAtAlice)));

    // Typing again, then the text: the idle report comes before the message.
    // The indication after a sent message is "active" again.
    ASSERT_EQ(handler.SetMessageComposingState(aliceAtBob, 1), -2);  // still "active" as last sent
    ASSERT_EQ(handler.SendMessage(aliceAtBob, 3, "bye", first), 0);
    // The text itself ended the typing, so there is nothing left to take back and the idle
    // indication is redundant. That is also why the next call, with 1, is sent again.
    ASSERT_EQ(handler.SetMessageComposingState(aliceAtBob, 0), -2);
    ASSERT_TRUE(WaitEvents(kMessageReceived, 3));
    ASSERT_EQ(handler.SetMessageComposingState(aliceAtBob, 1), 0);
    ASSERT_TRUE(WaitEvents(kContactIsComposing, 3));
    ASSERT_EQ(handler.SendMessage(aliceAtBob, 2, "ok", first), 0);
    ASSERT_TRUE(WaitEvents(kMessageReceived, 4)) << log.Text();
    std::vector<RecordedEvent> order = CallbackRecorder::Instance().Events();
    int idleAt = -1;
    int textAt = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        // The later match wins in both searches, so idleAt is the last idle report and not the one
        // from the timeout. Argument 4 is the typing state.
        if (order[i].entry == kContactIsComposing && order[i].args[4] == "0")
            idleAt = static_cast<int>(i);
        if (order[i].entry == kMessageReceived && order[i].args.back() == "ok")
            textAt = static_cast<int>(i);
    }
    // Needed beside the next check: with no idle report at all, -1 + 1 would equal 0 and pass if
    // the text were the first event.
    EXPECT_GE(idleAt, 0);
    EXPECT_EQ(idleAt + 1, textAt);
    // Active, idle by timeout, active again, idle by the text "ok". The text "bye" added none,
    // since alice's side was already idle when it came.
    EXPECT_EQ(Events(kContactIsComposing).size(), 4u);
    // The indications' own answers are no message's; the last answer may still be on its way.
    EXPECT_TRUE(WaitFor([&] { return Events(kMessageSent).size() >= 4u; }, 10000ms));
    // The four texts: hello, again!, bye and ok. The wait above is satisfied by more than four, so
    // the exact count is checked once it is over; an answer to an indication counted as a message
    // would show here.
    EXPECT_EQ(Events(kMessageSent).size(), 4u);
    EXPECT_TRUE(Events(kMessageFailed).empty());

    // Removed: no more messages to the contact.
    EXPECT_EQ(handler.RemoveContact(aliceAtBob), 0);
    // The removed contact is refused at once, although its record may stay until the server has
    // confirmed the end of the subscription. The wait that follows is for that confirmation.
    EXPECT_EQ(handler.SendMessage(aliceAtBob, 1, "x", first), -2);
    ASSERT_TRUE(WaitFor([&] { return State(aliceAtBob) == -1; }, 10000ms)) << log.Text();
    EXPECT_TRUE(log.Contains("onTerminated: confirming termination"));
    // An end the user asked for is not reported as one; the event is for subscriptions that end
    // from the other side.
    EXPECT_TRUE(Events(kContactTerminated).empty());
    EXPECT_EQ(handler.RemoveContact(aliceAtBob), -2);
    EXPECT_EQ(handler.RefreshContact(aliceAtBob), -2);
    EXPECT_EQ(manager->GetPublisher().Remove(alice), 0);
    EXPECT_EQ(manager->GetPublisher().Remove(alice), -2);
    // The return value of Remove says no more than that there was a publication. That the server
    // was told to drop it is seen in the server's own log.
    ASSERT_TRUE(WaitFor([&] { return kamailio.CountLog("expires=[0]") >= 1; }, 10000ms)) << kamailio.Log();
}

// baresip as bob at kamailio: its presence as it publishes it, ours as it
// watches it, its messages to us and ours (with an is-composing it refuses) to it.
TEST_F(ContactPeerTest, PresenceAndMessagesWithBaresip)
{
    REQUIRE_PROGRAMS("kamailio", "baresip");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    Make(kamailio.Port());
    const uint64_t alice = Add("alice", "Alice");
    LogCapture log;
    ASSERT_EQ(manager->RegisterUser(alice, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << kamailio.Log();

    BaresipPeer bob;
    BaresipPeer::Options phone;
    phone.user = "bob";
    phone.password = "bobpw";
    phone.outboundProxy = "sip:" + proxy;
    phone.registerAccount = true;
    // baresip at times sends two first PUBLISHes and kamailio keeps both, while baresip updates only
    // the one it knows: the other shows bob open until it expires, so it must expire soon.
    phone.publishSeconds = 10;
    phone.controlPort = FreeTcpPort();
    // The contact makes baresip watch alice's presence, and it is also the one its "message"
    // command writes to further down.
    phone.contacts = {"\"Alice\" <sip:alice@127.0.0.1>;presence=p2p"};
    ASSERT_TRUE(bob.Start(FreeUdpPort(), phone));
    const uint64_t bobAtAlice = Watch(alice, "<sip:bob@127.0.0.1>");
    const std::vector<std::string> online{std::to_string(alice), std::to_string(bobAtAlice), "1", ""};
    const std::vector<std::string> offline{std::to_string(alice), std::to_string(bobAtAlice), "0", ""};
    auto seen = [&](const std::vector<std::string>& args) {
        for (const RecordedEvent& e : Events(kContactStatus))
            if (e.args == args)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return seen(online); }, 20000ms)) << log.Text() << bob.Output() << kamailio.Log();
    // An offline status from before bob came online would satisfy the next search at once.
    // Clearing the events leaves just those that follow his going online.
    CallbackRecorder::Instance().Clear();
    // baresip drops a status change that comes while its first PUBLISH is
    // still out, so the change is asked for again until it reaches us.
    bool wentOffline = false;
    // Up to 15 attempts of 2 seconds each, so it gives up after about half a minute. Asking again
    // when the change has already been taken does no harm to the check, which needs one matching
    // event.
    for (int attempt = 0; attempt < 15 && !wentOffline; ++attempt) {
        ASSERT_TRUE(bob.Command("presence_offline"));
        wentOffline = WaitFor([&] { return seen(offline); }, 2000ms);
    }
    ASSERT_TRUE(wentOffline) << log.Text() << bob.Output() << kamailio.Log();

    // Ours, as bob's contact list shows it.
    ASSERT_EQ(manager->GetPublisher().Add(alice, Profile(alice), 1, "Online", 600), 0);
    // Polled, because the publication has to pass through kamailio and reach baresip in a NOTIFY
    // first. Both the note and the address must be in the list, and a command without an answer
    // counts as not yet.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::optional<std::string> contacts = bob.Command("contacts");
            return contacts && contacts->find("Online") != std::string::npos &&
                   contacts->find("sip:alice@127.0.0.1") != std::string::npos;
        },
        20000ms))
        << bob.Command("contacts").value_or("(no answer)") << bob.Output();

    // bob messages alice: the text as he typed it, answered 200.
    ASSERT_TRUE(bob.Command("contact_next"));
    ASSERT_TRUE(bob.Command("message", "Hello, Alice <3"));
    ASSERT_TRUE(WaitEvents(kMessageReceived, 1)) << log.Text() << bob.Output();
    // The length is 15, the characters of the text as typed: the "<" arrives as one character and
    // not as an entity. The display name is empty.
    EXPECT_EQ(Events(kMessageReceived)[0].args,
              (std::vector<std::string>{std::to_string(alice), std::to_string(bobAtAlice), "bob", "", "text/plain",
                                        "15", "Hello, Alice <3"}));
    ASSERT_TRUE(WaitFor([&] { return kamailio.CountLog("RPL 200 OK for MESSAGE") >= 1; }, 10000ms)) << kamailio.Log();

    // alice types (bob refuses the indication) and writes: the text is reported as sent.
    SipContactHandler& handler = manager->GetContactHandler();
    uint64_t id = 0;
    // Both calls return before bob has answered, and the pager sends one page at a time. The text
    // therefore has to go out after the refused indication, which must not hold it up.
    ASSERT_EQ(handler.SetMessageComposingState(bobAtAlice, 1), 0);
    ASSERT_EQ(handler.SendMessage(bobAtAlice, 3, "hi!", id), 0);
    ASSERT_TRUE(WaitEvents(kMessageSent, 1)) << log.Text() << bob.Output();
    EXPECT_EQ(Events(kMessageSent)[0].args, (std::vector<std::string>{std::to_string(alice), std::to_string(bobAtAlice),
                                                                      std::to_string(id), "3", "hi!"}));
    EXPECT_TRUE(log.Contains("OnPagerResult: is-composing indication to <sip:bob@127.0.0.1> answered 415"))
        << log.Text();
    // The 415 belongs to the indication, not to a text the user wrote, so it is logged and not
    // reported as a failed message.
    EXPECT_TRUE(Events(kMessageFailed).empty());
    // What baresip answered, as kamailio relayed it.
    EXPECT_GE(kamailio.CountLog("RPL 415"), 1) << kamailio.Log();
    // Two answers by now: alice's to bob's text, and bob's to hers.
    EXPECT_GE(kamailio.CountLog("RPL 200 OK for MESSAGE"), 2) << kamailio.Log();
}

// MESSAGEs as other agents may send them, from a socket of the test.
TEST_F(ContactPeerTest, IncomingMessagesAreMatchedAnsweredAndReported)
{
    Make(9);
    const uint64_t alice = Add("alice", "Alice");
    // The contact is stored with a port, while the senders below come without one and once with
    // the host in capitals. Finding it shows that neither the port nor the case of the host counts
    // in the match.
    const uint64_t bob = Watch(alice, "<sip:bob@example.com:9>");
    // The same contact twice for alice, and once for another account: the
    // receiving account's record with the lowest handle is the one reported.
    EXPECT_GT(Watch(alice, "<sip:bob@example.com:9>"), bob);
    Watch(Add("carol", "Carol"), "<sip:bob@example.com:9>");
    TestUdpSocket peer;
    LogCapture log;
    // The requests go straight to the manager's own port and not through the proxy given to Make.
    const int port = manager->GetUsageManager()->getTransportPort(sipusage::TransportType::Udp);
    int sequence = 0;
    // Sends one MESSAGE and returns its final status, or 0 if none comes within 5 seconds. The
    // running number goes into the branch, the tag and the Call-ID, so each request is a new
    // transaction and not taken for a repeat of the last.
    auto send = [&](const std::string& from, const std::string& type, const std::string& body) {
        const std::string n = std::to_string(++sequence);
        std::string request = "MESSAGE sip:alice@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" +
                              "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) + ";branch=z9hG4bKm" + n +
                              "\r\nMax-Forwards: 70\r\nFrom: " + from + ";tag=t" + n +
                              "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: msg-" + n + "\r\nCSeq: 1 MESSAGE\r\n";
        if (!type.empty())
            request += "Content-Type: " + type + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_TRUE(peer.SendTo(port, request));
        for (;;) {
            std::optional<std::string> answer = peer.Receive(5000ms);
            if (!answer)
                return 0;
            // Skips provisional answers and those to other requests. "SIP/2.0 " is 8 characters
            // long, so the three digits of the status start at position 8: "SIP/2.0 200 OK" gives
            // 200.
            if (answer->find("Call-ID: msg-" + n) != std::string::npos && answer->rfind("SIP/2.0 1", 0) != 0)
                return std::stoi(answer->substr(8, 3));
        }
    };
    const std::string ns = R"( xmlns="urn:ietf:params:xml:ns:im-iscomposing")";
    const std::string a = std::to_string(alice);
    const std::string b = std::to_string(bob);
    struct Case {
        const char* name;
        std::string from;
        std::string type;
        std::string body;
        int answer;
        int entry;  // 0: no event
        std::vector<std::string> args;
    };
    // The cases are not independent: the typing state of bob's contact lasts from one to the next.
    // The repeated "active" is silent only because the case before it was active, and "inactive"
    // then ends that state. The cases for bob's typing have to stay in this order.
    const std::vector<Case> cases = {
        {"html from the contact, host in other case",
         "\"Bob B\" <sip:bob@EXAMPLE.com>",
         "text/html; charset=utf-8",
         "<b>hi</b>",
         200,
         kMessageReceived,
         {a, b, "bob", "Bob B", "text/html", "9", "<b>hi</b>"}},
        {"same user at another host is no contact",
         "<sip:bob@evil.test>",
         "text/plain",
         "trust me",
         200,
         kMessageReceived,
         {a, kNone, "bob", "", "text/plain", "8", "trust me"}},
        {"no body", "<sip:bob@example.com>", "", "", 200, 0, {}},
        {"idle as RFC 3994 writes it",
         "<sip:bob@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>idle</state><lastactive>t1</lastactive></isComposing>",
         200,
         kContactIsComposing,
         {a, b, "bob", "", "0", "", "t1"}},
        {"active",
         "<sip:bob@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>active</state><contenttype>text/plain</contenttype></isComposing>",
         200,
         kContactIsComposing,
         {a, b, "bob", "", "1", "text/plain", ""}},
        {"repeated active is not reported again",
         "<sip:bob@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>active</state></isComposing>",
         200,
         0,
         {}},
        {"inactive after active",
         "<sip:bob@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>inactive</state></isComposing>",
         200,
         kContactIsComposing,
         {a, b, "bob", "", "0", "", ""}},
        {"a stranger's indication",
         "\"Eve\" <sip:eve@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>active</state></isComposing>",
         200,
         kContactIsComposing,
         {a, kNone, "eve", "Eve", "1", "", ""}},
        {"an indication that does not read",
         "<sip:bob@example.com>",
         "application/im-iscomposing+xml",
         "<isComposing" + ns + "><state>typing</state></isComposing>",
         400,
         kError,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        EXPECT_EQ(send(c.from, c.type, c.body), c.answer) << log.Text();
        // An empty job that serves as a barrier. The answer can reach the socket while the SIP
        // thread is still busy with the message; once this job has run, that work is done and its
        // event is in the queue for the dispatch below.
        manager->GetUsageManager()->runSync([] {});
        std::vector<RecordedEvent> events;
        manager->GetEventQueue().DispatchEvents();
        // The contacts' own subscriptions run beside the test, and their failing may add retry and
        // end events at any moment. They are left out so that the count is of what the MESSAGE
        // caused.
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
            if (e.entry != kContactRetrying && e.entry != kContactTerminated)
                events.push_back(e);
        if (c.entry == 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].entry, c.entry);
        // The error event is checked by its entry alone; its arguments are left empty in the
        // table, which here means not compared.
        if (!c.args.empty())
            EXPECT_EQ(events[0].args, c.args);
    }
    EXPECT_TRUE(log.Contains("onMessageArrived: can't handle message"));
    EXPECT_TRUE(log.Contains("onMessageArrived: invalid im-iscomposing+xml: Unhandled state"));
}

// A contact whose server refuses or fails the subscription, played by sipp.
TEST_F(ContactPeerTest, RefusedSubscriptionsEndWithTheirCode)
{
    REQUIRE_PROGRAMS("sipp");
    struct Case {
        const char* code;
        const char* ending;
    };
    // The second value is the flag of the end event: 0 for the refusal with 403, 1 for the two
    // codes that end the subscription without being a rejection by the contact.
    for (const Case& c : {Case{"403", "0"}, Case{"404", "1"}, Case{"489", "1"}}) {
        SCOPED_TRACE(c.code);
        SippPeer sipp;
        TempDir folder;
        const int port = FreeUdpPort();
        ASSERT_TRUE(presence_test::StartSipp(sipp, "answer_subscribe.xml", port, 1,
                                             {{"retry_header", "X-Test"}, {"retry_after", "0"}}, folder, c.code));
        Make(port);
        // The recorder is one object for the whole process and keeps its events, so without this
        // the end event of the last round would satisfy the wait of this one.
        CallbackRecorder::Instance().Clear();
        const uint64_t alice = Add("alice", "Alice");
        const uint64_t contact = Watch(alice, "<sip:bob@127.0.0.1>");
        ASSERT_TRUE(WaitEvents(kContactTerminated, 1)) << sipp.Messages();
        EXPECT_EQ(Events(kContactTerminated)[0].args,
                  (std::vector<std::string>{std::to_string(alice), std::to_string(contact), c.ending, ""}));
        // By the time the end is reported the contact has been dropped, so it can't be refreshed,
        // and a new attempt needs a new AddContact.
        EXPECT_EQ(manager->GetContactHandler().RefreshContact(contact), -2);
        EXPECT_TRUE(Events(kContactRetrying).empty());
        EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
        EXPECT_NE(sipp.Messages().find("Accept: application/pidf+xml"), std::string::npos) << sipp.Messages();
        EXPECT_NE(sipp.Messages().find("Expires: 1800"), std::string::npos);
        EXPECT_NE(sipp.Messages().find("Event: presence"), std::string::npos);
        // Ends this round's manager while its sipp is still in scope. The next round makes a new
        // one for its own port.
        manager.reset();
    }
}

// What a contact's presence server (sipp) says: the first tuple's status and
// note, nothing for a NOTIFY without a PIDF document, and a rejection.
TEST_F(ContactPeerTest, NotificationsAreReadUntilTheContactRejectsUs)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    TempDir folder;
    const int port = FreeUdpPort();
    ASSERT_TRUE(presence_test::StartSipp(sipp, "presence_notifies_then_rejects.xml", port, 1, {}, folder));
    Make(port);
    const uint64_t alice = Add("alice", "Alice");
    LogCapture log;
    const uint64_t bob = Watch(alice, "<sip:bob@127.0.0.1>");
    ASSERT_TRUE(WaitEvents(kContactTerminated, 1)) << log.Text() << sipp.Messages();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    const std::string a = std::to_string(alice);
    const std::string b = std::to_string(bob);
    std::vector<RecordedEvent> status = Events(kContactStatus);
    // One status although several NOTIFYs came: the empty one and the one of type text/plain leave
    // a log line each and nothing for the user. The size is asserted because the next line reads
    // the first element.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].args, (std::vector<std::string>{a, b, "0", "Gone home"}));
    EXPECT_TRUE(log.Contains("onUpdateActive: contact <sip:bob@127.0.0.1> sent empty update"));
    EXPECT_TRUE(log.Contains("onUpdateActive: contact <sip:bob@127.0.0.1> sent unsupported type text/plain"));
    EXPECT_EQ(Events(kContactTerminated)[0].args, (std::vector<std::string>{a, b, "0", ""}));
    EXPECT_TRUE(log.Contains("onTerminated: normal rej= 0"));
    // A rejection drops the record by itself, with no RemoveContact, and the old handle is then
    // refused for messages as well.
    EXPECT_EQ(State(bob), -1);
    uint64_t id = 0;
    EXPECT_EQ(manager->GetContactHandler().SendMessage(bob, 1, "x", id), -2);
}

// What reaches a chat peer (a socket of the test) when the user types: one
// MESSAGE with the document, however often the GUI says so.
TEST_F(ContactPeerTest, TypingSendsOneIndicationWithTheDocument)
{
    TestUdpSocket peer;
    MakeManager(FreeUdpPort(), false);
    // No proxy is given, so requests go to the address in the contact's URI, which is this socket.
    // The clock isn't replaced in this test either, as no timer is stepped.
    long id = manager->AddUser("alice", "alicepw", "", "127.0.0.1", "Alice");
    ASSERT_NE(id, -1);
    const uint64_t bob = Watch(static_cast<uint64_t>(id), "<sip:bob@127.0.0.1:" + std::to_string(peer.Port()) + ">");
    SipContactHandler& handler = manager->GetContactHandler();
    // Three calls, two pages: the second call repeats the state last sent and is refused with -2,
    // while the change to 0 goes out.
    ASSERT_EQ(handler.SetMessageComposingState(bob, 1), 0);
    EXPECT_EQ(handler.SetMessageComposingState(bob, 1), -2);
    ASSERT_EQ(handler.SetMessageComposingState(bob, 0), 0);
    std::vector<std::string> bodies;
    // Waits long for the two expected pages and then half a second more for one too many. A third
    // page would be added to the bodies and fail the size check below, so the loop must not stop
    // at two.
    while (std::optional<std::string> datagram = peer.Receive(bodies.size() < 2 ? 5000ms : 500ms)) {
        std::unique_ptr<sipusage::SipMessage> request = sipusage::SipMessage::Parse(datagram->data(), datagram->size());
        ASSERT_TRUE(request);
        if (request->Method() != "MESSAGE")
            continue;  // the presence SUBSCRIBE, left unanswered
        EXPECT_EQ(request->ContentType(), "application/im-iscomposing+xml");
        bodies.push_back(request->Body());
        // Answered, so that the pager sends the next page.
        std::string answer = "SIP/2.0 200 OK\r\n";
        // These headers are copied from the request, since the sender uses them to match an answer
        // to its transaction. Without a matching answer the second page would stay in the queue.
        for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
            answer += std::string(name) + ": " + *request->Header(name) + "\r\n";
        answer += "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(peer.SendTo(manager->GetUsageManager()->getTransportPort(sipusage::TransportType::Udp), answer));
    }
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"\r\n"
        "             xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        "             xsi:schemaLocation=\"urn:ietf:params:xml:ns:im-composing iscomposing.xsd\">\r\n";
    ASSERT_EQ(bodies.size(), 2u);
    // Compared byte for byte, line ends included. The refresh of 120 seconds is the same two
    // minutes after which the receiving side lets a typing contact go idle.
    EXPECT_EQ(bodies[0], head + "  <state>active</state>\r\n  <refresh>120</refresh>\r\n</isComposing>\r\n");
    EXPECT_EQ(bodies[1], head + "  <state>inactive</state>\r\n  <refresh>120</refresh>\r\n</isComposing>\r\n");
    manager->GetEventQueue().DispatchEvents();
    // Both pages were answered 200, which for a text would be reported as sent. For indications
    // the user hears nothing.
    EXPECT_TRUE(Events(kMessageSent).empty());
}

// Pages a chat peer (sipp) refuses: each message is reported failed, in
// order, with the cause of its status.
TEST_F(ContactPeerTest, RefusedMessagesAreReportedWithTheirCause)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    TempDir folder;
    const int port = FreeUdpPort();
    ASSERT_TRUE(presence_test::StartSipp(sipp, "answer_message.xml", port, 2, {}, folder, "404"));
    MakeManager(FreeUdpPort(), false);
    long id = manager->AddUser("alice", "alicepw", "", "127.0.0.1", "Alice");
    ASSERT_NE(id, -1);
    const uint64_t alice = static_cast<uint64_t>(id);
    LogCapture log;
    const uint64_t bob = Watch(alice, "<sip:bob@127.0.0.1:" + std::to_string(port) + ">");
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(manager->GetContactHandler().SendMessage(bob, 2, "hi", first), 0);
    // A null text with length 0 is accepted and sent like any other, and comes back in the failure
    // event as "0" and an empty string.
    ASSERT_EQ(manager->GetContactHandler().SendMessage(bob, 0, nullptr, second), 0);
    ASSERT_TRUE(WaitEvents(kMessageFailed, 2)) << log.Text() << sipp.Messages();
    // The event carries the cause the status maps to and not the status itself, so the expected
    // value is taken from the same mapping.
    const std::string cause = std::to_string(SipStatusToCause(404));
    std::vector<RecordedEvent> failed = Events(kMessageFailed);
    EXPECT_EQ(failed[0].args, (std::vector<std::string>{std::to_string(alice), std::to_string(bob),
                                                        std::to_string(first), "2", "hi", cause}));
    EXPECT_EQ(failed[1].args, (std::vector<std::string>{std::to_string(alice), std::to_string(bob),
                                                        std::to_string(second), "0", "", cause}));
    EXPECT_TRUE(Events(kMessageSent).empty());
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    // The pager stays open after failures.
    SipContactHandler::ContactInfo info;
    ASSERT_TRUE(manager->GetContactHandler().GetContactInfo(bob, info));
    // A refused page must not block the queue: the second message went out after the first had
    // failed, and nothing is left pending.
    EXPECT_EQ(info.pagerState, SipContact::PagerOpen);
    EXPECT_EQ(info.pending, 0u);
}

TEST_F(ContactPeerTest, AFailingSubscriptionIsRetriedLocallyWithBackOff)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    TempDir folder;
    const int port = FreeUdpPort();
    // sipp is started for four SUBSCRIBEs, the first one and three retries, and its exit status at
    // the end confirms that it got them.
    ASSERT_TRUE(presence_test::StartSipp(sipp, "answer_subscribe.xml", port, 4,
                                         {{"retry_header", "X-Test"}, {"retry_after", "0"}}, folder, "480"));
    Make(port);
    const uint64_t alice = Add("alice", "Alice");
    LogCapture log;
    const uint64_t contact = Watch(alice, "<sip:bob@127.0.0.1>");
    // 480 is reported as a failed attempt and then as the end of the
    // subscription: each report steps the back-off.
    const int waits[] = {10, 40, 60};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("SUBSCRIBE " + std::to_string(i + 1));
        ASSERT_TRUE(WaitEvents(kContactRetrying, static_cast<size_t>(i + 1))) << log.Text() << sipp.Messages();
        // The clock may not move before the second report is in. The event above can come from the
        // first report alone, and a report that arrived after the step would be reckoned from the
        // later time.
        ASSERT_TRUE(WaitFor([&] { return log.Count("onTerminated: will retry on local timer") == i + 1; }, 5000ms));
        EXPECT_EQ(State(contact), SipContact::LocalRetry);
        // The fourth failure has no wait in the table; the contact is left in its local retry for
        // the removal below.
        if (i == 3)
            break;
        Step(waits[i] * 1000.0 - 1);
        // Nothing goes out before its time.
        EXPECT_EQ(FireDue(), 0u);
        // Checked beside the 0 of FireDue, because the manager's own pass could have fired the
        // timer before it. The log would show that.
        EXPECT_EQ(log.Count("onLocalRetry: retrying contact"), i);
        Step(1);
        ASSERT_TRUE(WaitFor([&] { return log.Count("onLocalRetry: retrying contact") == i + 1; }, 5000ms));
    }
    EXPECT_EQ(Events(kContactRetrying)[0].args,
              (std::vector<std::string>{std::to_string(alice), std::to_string(contact)}));
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    // Removed while it waits: gone at once, and the timer finds nothing.
    EXPECT_EQ(manager->GetContactHandler().RemoveContact(contact), 0);
    // No wait here, unlike the removal of an established subscription: during a local retry the
    // server holds nothing that would have to confirm the end, so the record goes within the call.
    EXPECT_EQ(State(contact), -1);
    EXPECT_TRUE(log.Contains("RemoveContact: ending local retries immediately"));
    // 60 seconds is the longest wait, so a timer still set for the removed contact has come due by
    // now.
    Step(60000);
    EXPECT_TRUE(Events(kContactTerminated).empty());
}

}  // namespace
