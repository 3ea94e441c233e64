// The presence handler of a watched contact and the answer to an incoming subscription, driven by
// events through the binding's pump on the stand-in engine.
#include <gtest/gtest.h>

#include "binding_fixture.h"
#include "bindings/peer.h"
#include "contact_host_double.h"
#include "foundation/account.h"

namespace {

constexpr EngineHandle kUser = 11;
// The double gives this handle to the first contact added, which is the one SetUp subscribes, so
// events raised with it find that contact's handler. Expected slot texts spell it as 700.
constexpr EngineHandle kWatch = EngineTableDouble::kFirstContactHandle;

class Peers : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // set-up would carry on in a skipped test.
        if (IsSkipped())
            return;
        AttachEngine(&phone);
        ASSERT_EQ(StartLibrary(5060, 4569), 0);
        user = new CUserControl(kUser, nullptr);
        account.SetUserControl(user);
        contact = std::make_unique<CContact>();
        contact->phone = "555";
        contact->Subscribe(&account);
        ASSERT_NE(contact->GetPeer(), nullptr);
        EngineTableDouble::Instance().ClearCalls();
        logLines.clear();
    }
    void TearDown() override
    {
        // After a skip user is still null, so the Release below must not be reached.
        if (IsSkipped())
            return;
        // The chat window belongs to the fixture, not to the contact, so the contact lets go of it
        // first. The contact in turn goes before the user control its account works through.
        if (contact)
            contact->SetChatDialog(nullptr);
        contact.reset();
        user->Release();
        BindingTest::TearDown();
    }
    // Runs one engine event through the pump; what the host saw meanwhile.
    std::vector<std::string> Deliver(std::function<void(CallManagerCallbacks*)> event)
    {
        host.seen.clear();
        EngineTableDouble::Instance().Raise(std::move(event));
        ProcessEngineEvents();
        return host.seen;
    }
    std::vector<std::string> Slots() { return EngineTableDouble::Instance().Texts(); }

    IPhoneHandler phone;
    RecordingContactHost host;
    // Its lines appear in host.seen, so it is built on host and must stay declared after it.
    RecordingChatWindow chat{host};
    CUserControl* user = nullptr;
    CAccount account;
    std::unique_ptr<CContact> contact;
};

using V = std::vector<std::string>;

TEST_F(Peers, PresenceChangesAreLoggedStoredAndShownOnce)
{
    contact->SetChatDialog(&chat);
    // The rows run in sequence on one contact, so each is judged against the state the row before
    // it left: the second Away and the second offline row change nothing. Status 0 gives offline
    // whatever the note says, even "Busy". Status 1 takes the state from the note and falls back
    // to online for unknown text such as "whatever".
    struct Row {
        int status;
        const char* note;
        ContactState state;
        const char* logged;  // null: an unchanged state does nothing
    } rows[] = {
        {1, "Away", kStateAway, "3 Contact '555' went online"},
        {1, "Away", kStateAway, nullptr},
        {1, "Busy", kStateBusy, "3 Contact '555' went online"},
        {1, "whatever", kStateOnline, "3 Contact '555' went online"},
        {0, "Busy", kStateOffline, "3 Contact '555' went offline"},
        {0, nullptr, kStateOffline, nullptr},
        {1, "Invisible", kStateInvisible, "3 Contact '555' went online"},
    };
    for (const Row& row : rows) {
        logLines.clear();
        V seen = Deliver([&row](CallManagerCallbacks* t) { t->OnContactStatus(kUser, kWatch, row.status, row.note); });
        EXPECT_EQ(contact->GetState(), row.state) << row.note;
        if (!row.logged) {
            EXPECT_TRUE(seen.empty()) << row.note;
            EXPECT_TRUE(logLines.empty()) << row.note;
            continue;
        }
        EXPECT_EQ(logLines, V{row.logged}) << row.note;
        EXPECT_EQ(seen, (V{"refresh", "chat presence 555 " + std::to_string(row.state)})) << row.note;
    }
    // The last row left the contact invisible, so Busy is a real change; an unchanged state would
    // give no refresh and prove nothing about the missing window.
    contact->SetChatDialog(nullptr);
    V seen = Deliver([](CallManagerCallbacks* t) { t->OnContactStatus(kUser, kWatch, 1, "Busy"); });
    EXPECT_EQ(seen, V{"refresh"}) << "without a chat window only the pages refresh";
}

TEST_F(Peers, OnlyPlainTextFromAPartyNotBlockedReachesTheChatWindow)
{
    host.chatToOpen = &chat;
    // The type is compared without regard to case but as a whole: "TEXT/PLAIN" passes, while a
    // charset parameter, an empty type or a null one drops the message before any sound. Blocking
    // goes by the contact's number, 555.
    struct Row {
        const char* type;
        bool blocked;
        V seen;
    } rows[] = {
        {"text/plain", false, {"sound", "open chat 555 0", "chat in 555 [Ann] [sip:555@x] [hello] 5"}},
        {"TEXT/PLAIN", false, {"sound", "open chat 555 0", "chat in 555 [Ann] [sip:555@x] [hello] 5"}},
        {"text/html", false, {}},
        {"text/plain;charset=UTF-8", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
        {"text/plain", true, {}},
    };
    for (const Row& row : rows) {
        host.blocked.clear();
        if (row.blocked)
            host.blocked.insert("555");
        contact->SetChatDialog(nullptr);
        V seen = Deliver([&row](CallManagerCallbacks* t) {
            t->OnMessageReceived(kUser, kWatch, "sip:555@x", "Ann", row.type, 5, "hello");
        });
        EXPECT_EQ(seen, row.seen) << (row.type ? row.type : "(null)") << (row.blocked ? " blocked" : "");
    }
    host.blocked.clear();
    host.chatToOpen = nullptr;
    V seen = Deliver([](CallManagerCallbacks* t) {
        t->OnMessageReceived(kUser, kWatch, "sip:555@x", "Ann", "text/plain", 5, "hello");
    });
    EXPECT_EQ(seen, (V{"sound", "open chat 555 0"})) << "a window that did not open gets nothing";
    // The host still opens nothing here, yet is asked again although a window is attached, and the
    // attached one gets the text. The body is cut to the given length: 3 of "hello" is "hel".
    contact->SetChatDialog(&chat);
    seen = Deliver([](CallManagerCallbacks* t) {
        t->OnMessageReceived(kUser, kWatch, "sip:555@x", "Ann", "text/plain", 3, "hello");
    });
    EXPECT_EQ(seen, (V{"sound", "open chat 555 0", "chat in 555 [Ann] [sip:555@x] [hel] 3"}))
        << "no more than the body's length";
}

TEST_F(Peers, TypingSentAndFailedReportsNeedAnOpenChatWindow)
{
    struct Row {
        std::function<void(CallManagerCallbacks*)> event;
        const char* shown;
    } rows[] = {
        {[](auto* t) { t->OnContactIsComposing(kUser, kWatch, "a", "b", 1, "", ""); }, "chat typing 555 on"},
        {[](auto* t) { t->OnContactIsComposing(kUser, kWatch, "a", "b", 0, "", ""); }, "chat typing 555 off"},
        {[](auto* t) { t->OnMessageSent(kUser, kWatch, 9, 2, "hi"); }, "chat out 555 2 hi"},
        {[](auto* t) { t->OnMessageFailed(kUser, kWatch, 9, 2, "hi", 408); }, "chat error 555 2 hi 408"},
    };
    // Each event is delivered first without a window, where it must leave no trace in the host,
    // then with one, where it gives exactly one line. The 9 passed to the sent and failed events
    // does not appear there.
    for (const Row& row : rows) {
        contact->SetChatDialog(nullptr);
        EXPECT_TRUE(Deliver(row.event).empty()) << row.shown;
        contact->SetChatDialog(&chat);
        EXPECT_EQ(Deliver(row.event), V{row.shown});
    }
    EXPECT_EQ(contact->GetState(), kStateOffline);
}

TEST_F(Peers, TheEndOfTheWatchDeletesTheHandlerInsideItsOwnDelivery)
{
    contact->SetChatDialog(&chat);
    // Busy makes the end of the watch a real change to offline. SetPresence itself logs nothing,
    // since the single line expected below is the whole log.
    contact->SetPresence(kStateBusy);
    // The contact holds this control from here on and lets go of it when the watch ends, which
    // sends EndServerSubscription for 81 ahead of RemoveContact.
    contact->SetSubscription(new CSubsControl(81));
    EngineTableDouble::Instance().ClearCalls();
    V seen = Deliver([](CallManagerCallbacks* t) { t->OnContactTerminated(kUser, kWatch, 481, "gone"); });
    EXPECT_EQ(seen, (V{"refresh", "chat presence 555 0"}));
    EXPECT_EQ(logLines, V{"3 Contact '555' went offline"});
    EXPECT_EQ(contact->GetState(), kStateOffline);
    EXPECT_EQ(contact->GetPeer(), nullptr);
    EXPECT_EQ(contact->GetPeerControl(), nullptr);
    EXPECT_EQ(contact->GetSubscription(), nullptr);
    EXPECT_EQ(Slots(), (V{"EndServerSubscription(81, 1, (null))", "RemoveContact(700)"}));
    // With the entry gone from the wrapper's table, the next event for the same handle finds no
    // handler, so the deleted one is not called.
    EXPECT_EQ(CWrapperImp::Get()->Peers().GetCount(), 0u);
    EXPECT_TRUE(Deliver([](CallManagerCallbacks* t) { t->OnContactStatus(kUser, kWatch, 1, "Busy"); }).empty())
        << "later events of the ended watch reach nobody";
}

TEST_F(Peers, SubscriptionRequestsAcceptedRejectedAndDropped)
{
    CWrapperImp& wrapper = *CWrapperImp::Get();
    auto* accepted = new CSubsControl(81);
    EXPECT_EQ(accepted->Accept(1, "Online"), 0);
    EXPECT_EQ(Slots(), V{"SubscriptionAccept(81, 1, Online)"});
    EXPECT_EQ(wrapper.Subscriptions().Find(81), accepted);
    auto* again = new CSubsControl(81);
    again->Accept(0, "Invisible");
    EXPECT_EQ(wrapper.Subscriptions().Find(81), again) << "a later request of the subscriber replaces the entry";
    // Removal has to compare the control and not just the handle: both controls stand for 81, and
    // removing by handle alone would drop the newer entry.
    accepted->Release();
    EXPECT_EQ(wrapper.Subscriptions().Find(81), again) << "the older control going away keeps the newer entry";

    EngineTableDouble::Instance().ClearCalls();
    EXPECT_EQ(again->Reject(0, "no"), 0);
    EXPECT_EQ(Slots(), V{"EndServerSubscription(81, 0, no)"});
    // A zero handle marks the control as standing for nothing, so the Release below has no
    // subscription left to end.
    EXPECT_EQ(again->GetHandle(), 0u);
    EXPECT_EQ(wrapper.Subscriptions().GetCount(), 0u);
    EngineTableDouble::Instance().ClearCalls();
    again->Release();
    EXPECT_TRUE(Slots().empty()) << "a rejected request's destruction calls nothing";

    auto* pending = new CSubsControl(82);
    pending->Accept(1, "Online");
    EngineTableDouble::Instance().ClearCalls();
    pending->Release();
    EXPECT_EQ(Slots(), V{"EndServerSubscription(82, 1, (null))"});
    EXPECT_EQ(wrapper.Subscriptions().GetCount(), 0u);
}

TEST_F(Peers, TheWatchsControlSendsTheContactsCommands)
{
    IPeerControl* watch = contact->GetPeerControl();
    ASSERT_NE(watch, nullptr);
    watch->Refresh();
    watch->SetComposing(true);
    // The length passed on counts bytes, not characters: the h and the two UTF-8 bytes of the
    // accented letter make 3.
    watch->SendMessage("h\xC3\xA9");
    EXPECT_EQ(Slots(), (V{"RefreshContact(700)", "SetMessageComposingState(700, 1)",
                          "SendPagerMessage(700, 3, h\xC3\xA9)"}));
}

}  // namespace
