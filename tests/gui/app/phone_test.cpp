// The phone model, its accounts, calls and account handlers over the stand-in engine.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/dialog.h>

#include "app/delay_answer.h"
#include "app/login_notify.h"
#include "app/user.h"
#include "foundation/folders.h"
#include "foundation/tag_map.h"
#include "phone_fixture.h"

namespace {

const char* const kAlice =
    "<account><tech>0</tech><name>alice</name><host>127.0.0.1</host><username>alice</username>"
    "<password>alicepw</password><context>127.0.0.1</context></account>";

// The position of the first recorded call of `slot`, or the count when none.
size_t FirstIndexOf(const std::vector<SlotCall>& calls, const std::string& slot)
{
    // Returning the count for a missing slot lets a caller test for presence with an index check
    // against the size, and puts a missing slot behind the found ones when two positions are
    // compared.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].slot == slot)
            return i;
    return calls.size();
}

}  // namespace

TEST_F(PhoneTest, AccountsLoadAtMostTwoWithTheirDefaults)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(
                                        "<account><tech>1</tech><name>iax</name>"
                                        "<codecs><codec><name>GSM</name></codec></codecs></account>"
                                        "<account><name>sip</name><custom_codecs>1</custom_codecs></account>"
                                        "<account><name>third</name></account>"));
    UseStandIn();
    MakePhone();
    CAccounts& accounts = phone->GetOptions().accounts;
    // This must stop the test on failure, because the next lines dereference both items.
    ASSERT_EQ(accounts.GetCount(), 2u) << "three elements load two";
    CAccount& iax = *accounts.Item(0);
    CAccount& sip = *accounts.Item(1);
    EXPECT_EQ(iax.GetTech(), kAccountIax);
    EXPECT_EQ(iax.GetReregistrationTime(), 3600) << "the default is taken before tech is read";
    EXPECT_FALSE(iax.GetUseRport());
    EXPECT_FALSE(iax.GetUseRportMedia());
    EXPECT_TRUE(iax.GetRegisterOnStartup()) << "absent means true";
    EXPECT_EQ(iax.codecs.GetCount(), 0u) << "codecs are ignored without custom_codecs";
    EXPECT_TRUE(sip.GetUseRport());
    EXPECT_TRUE(sip.GetUseRportMedia());

    // The settings are written as the model is deleted. The saved file comes from the two loaded
    // accounts, so the third element is lost on the first save.
    phone.reset();
    std::string saved = ReadSettingsFile("Config.xml");
    EXPECT_EQ(saved.find("third"), std::string::npos);
    EXPECT_NE(saved.find("<name>iax</name>"), std::string::npos);
    EXPECT_EQ(saved.find("xcap_contact"), std::string::npos) << "the service account is never stored";
}

TEST_F(PhoneTest, NewAccountObjectsAndTheServiceAccount)
{
    CAccount fresh;
    // A plain object says false, while an account loaded from a file without this key says true,
    // as the test above expects. Code that makes an account itself must therefore set the value.
    EXPECT_FALSE(fresh.GetRegisterOnStartup()) << "its creator sets it";
    EXPECT_EQ(fresh.GetStateText(), "main_account_state_unregistered");
    fresh.SetState(kAccountWaitingForNetwork);
    EXPECT_EQ(fresh.GetStateText(), "main_account_state_wait_network");
    // A state without a text of its own gives an empty string, not the key of another state.
    fresh.SetState(9);
    EXPECT_EQ(fresh.GetStateText(), "");

    CxmlDocument document;
    const std::string text =
        "<account><name>svc</name><country>NZ</country><xcap_contact>x</xcap_contact></account>";
    ASSERT_TRUE(document.LoadBytes(text.data(), text.size()));
    CSpecialAcc service;
    CPersistent::LoadSection(service, document.GetRoot());
    EXPECT_EQ(ToUtf8(service.country), "NZ");
    EXPECT_EQ(ToUtf8(service.xcapContact), "x");
    CxmlDocument out;
    out.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "account"));
    // With the transient mark off the save succeeds, and still leaves out the two keys that
    // loading has just accepted.
    service.SetTransient(false);
    ASSERT_TRUE(service.ExchangeRoot(out, "account", true));
    EXPECT_EQ(CPropertyBag::FindChild(out.GetRoot(), "country"), nullptr);
    EXPECT_EQ(CPropertyBag::FindChild(out.GetRoot(), "xcap_contact"), nullptr);
}

TEST_F(PhoneTest, ApplyOptionsStartsTheEngineThenAppliesTheSectionsInOrder)
{
    WriteSettingsFile("Config.xml",
                      ConfigWithAccounts(kAlice, "<sip_options><use_random_port>1</use_random_port></sip_options>"));
    UseStandIn();
    MakePhone();
    // Slots called while the model was built are dropped, so the positions below count from
    // ApplyOptions.
    EngineTableDouble::Instance().ClearCalls();
    phone->ApplyOptions();
    std::vector<SlotCall> calls = EngineTableDouble::Instance().Calls();
    size_t start = FirstIndexOf(calls, "InitializeLibrary");
    // Both bounds are asserted before the list is indexed: the first fails when the start is
    // missing, the second when nothing follows it.
    ASSERT_LT(start, calls.size());
    ASSERT_LT(start + 1, calls.size());
    EXPECT_EQ(calls[start + 1].slot, "AddCertificatesFromBuffer") << "slot 5 then 161";
    // The first argument is the SIP port. With random ports on it has to fall within 32000 to
    // 65000; with the defaults it is 5060, as the failed-start test shows.
    int port = std::stoi(calls[start].args[0]);
    EXPECT_GE(port, 32000);
    EXPECT_LE(port, 65000);
    // The sections' lines tell their order.
    std::vector<std::string> applied;
    // Each section logs a line when it is done, so filtering the log by that word gives the order
    // without looking at the slots of each section.
    for (const std::string& line : Lines())
        if (line.find("applied.") != std::string::npos)
            applied.push_back(line);
    EXPECT_EQ(applied, (std::vector<std::string>{
                           "3 Diagnostics options applied.", "3 General options applied.", "3 SIP options applied.",
                           "3 IAX options applied.", "3 RTP options applied.", "3 STUN options applied.",
                           "3 Codec options applied. UserControl = 0x0", "3 Network options applied.",
                           "3 Audio options applied.", "3 Fax options applied.",
                           "3 STUN options applied.",  // the account's own, as it is made
                           "3 Account options applied. Account = alice"}))
        << ::testing::PrintToString(applied);
    // The media ports have to be set before the first account is made. A missing AddUser would
    // pass this comparison, so the next check demands exactly one.
    EXPECT_LT(FirstIndexOf(calls, "SetRtpBasePort"), FirstIndexOf(calls, "AddUser"));
    EXPECT_EQ(Slots({"AddUser"}),
              std::vector<std::string>{"AddUser(0, alice, alicepw, 127.0.0.1, 127.0.0.1, , )"});
    EXPECT_TRUE(Logged("3 Account options applied. Account = alice"));
    EXPECT_EQ(phone->GetOptions().accounts.Item(0)->GetState(), kAccountRegistering);
}

TEST_F(PhoneTest, AFailedStartAppliesNothingAfterTheGeneralSection)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    // A negative result from the start slot stands for an engine that did not come up.
    EngineTableDouble::Instance().SetResult("InitializeLibrary", -2);
    MakePhone();
    EngineTableDouble::Instance().ClearCalls();
    phone->ApplyOptions();
    // The filter names slots that must not appear as well: two recorded calls out of five names
    // show that neither ports nor accounts were set after the failure. The two numbers are the SIP
    // and IAX ports used when the settings give none.
    EXPECT_EQ(Slots({"InitializeLibrary", "AddCertificatesFromBuffer", "AddUser", "SetTcpPort", "SetRtpBasePort"}),
              (std::vector<std::string>{"InitializeLibrary(5060, 4569)", "AddCertificatesFromBuffer(pem, 1212)"}))
        << "the certificate goes to the engine after a failed start too";
    EXPECT_EQ(phone->GetOptions().accounts.Item(0)->GetUserControl(), nullptr);
    // Without an engine account dialling gives null instead of a call, and the log line still
    // names the account that would have been used.
    EXPECT_EQ(phone->CreateCall(phone->FindContactByNumber("555", false), "555", ""), nullptr);
    EXPECT_TRUE(Logged("3 Call create failed, number '555', account 'alice'"));
}

TEST_F(PhoneTest, AccountSlotsFollowTheSettings)
{
    // Style 0 gives mode 1 and style 1 gives mode 2, while 2 and 3 both give mode 0. Style 4 makes
    // no slot call at all, so the engine keeps its own setting.
    struct Row {
        long dtmfStyle;
        std::vector<std::string> dtmf;
    } rows[] = {
        {0, {"SetUserDtmfMode(900, 1)"}}, {1, {"SetUserDtmfMode(900, 2)"}}, {2, {"SetUserDtmfMode(900, 0)"}},
        {3, {"SetUserDtmfMode(900, 0)"}}, {4, {}},
    };
    UseStandIn();
    MakePhone();
    // The engine is started directly, not through ApplyOptions, so the accounts made in the loop
    // are the ones under test.
    ASSERT_EQ(StartLibrary(5060, 4569), 0);
    for (const Row& row : rows) {
        // The reset starts the handles again, which is why each row can expect 900. The model's
        // callbacks are handed over again after it, not before.
        EngineTableDouble::Instance().Reset();
        EngineTableDouble::Instance().SetCallbacks(GetEngineCallbacks(), true);
        CAccount account;
        account.name = "a";
        // The setting asks for another transport on purpose, to show that the slot still receives
        // 0.
        account.transportType = 1;
        account.dtmfStyle = row.dtmfStyle;
        account.Apply(true);
        EXPECT_EQ(Slots({"SetUserDtmfMode"}), row.dtmf) << "dtmf_style " << row.dtmfStyle;
        EXPECT_EQ(Slots({"SetUserTransport"}), std::vector<std::string>{"SetUserTransport(900, 0)"})
            << "every account goes over UDP";
        EXPECT_TRUE(Slots({"RegisterUser"}).empty()) << "a new object does not register on start-up";
    }
}

TEST_F(PhoneTest, AChangedAccountIsRecreatedNotModified)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice, "<contact_servers><persist_local>0</persist_local>"
                                                               "</contact_servers>"));
    // The file is there before the model starts, so its absence at the end proves that it was
    // removed and not merely left unwritten.
    WriteSettingsFile("Contacts.xml", "<contacts/>");
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    EngineTableDouble::Instance().ClearCalls();
    alice.Apply(false);
    EXPECT_TRUE(Slots({"AddUser", "UnregisterUser"}).empty()) << "an unchanged account stays";
    // Setting the password does not rebuild the engine account by itself; Apply with false acts on
    // the changed mark.
    alice.SetPassword("newpw");
    alice.SetChanged(true);
    alice.Apply(false);
    // The old engine account goes before the new one is made, so two never stand side by side for
    // the same user. The new one gets the next handle, 901, and that is the one deleting the model
    // unregisters below.
    EXPECT_EQ(Slots({"AddUser", "UnregisterUser"}),
              (std::vector<std::string>{"UnregisterUser(900)", "AddUser(0, alice, newpw, 127.0.0.1, 127.0.0.1, , )"}));

    EngineTableDouble::Instance().ClearCalls();
    phone.reset();
    EXPECT_EQ(Slots({"UnregisterUser"}), std::vector<std::string>{"UnregisterUser(901)"});
    EXPECT_TRUE(HasSettingsFile("Config.xml"));
    EXPECT_TRUE(HasSettingsFile("Privacy.xml"));
    EXPECT_FALSE(HasSettingsFile("Contacts.xml")) << "persist_local is off";
    EXPECT_EQ(ReadSettingsFile("Config.xml").find("newpw"), std::string::npos) << "the password is stored encrypted";
}

TEST_F(PhoneTest, ContactsAndPrivacyAreReplacedInOneStep)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts("", "<contact_servers><persist_local>1</persist_local>"
                                                           "</contact_servers>"));
    // The unknown element is skipped at loading, so one contact is counted. As the file is written
    // anew from the list, the element does not come back on saving.
    WriteSettingsFile("Contacts.xml", "<contacts><contact><phone>111</phone></contact><junk/></contacts>");
    UseStandIn();
    MakePhone();
    ASSERT_EQ(phone->GetContacts().GetCount(), 1u);
    phone->GetPrivacyRules().SetRule("bob", true, true);
    phone.reset();
    std::string contacts = ReadSettingsFile("Contacts.xml");
    EXPECT_NE(contacts.find("<phone>111</phone>"), std::string::npos);
    EXPECT_EQ(contacts.find("junk"), std::string::npos) << "written from the list alone";
    EXPECT_NE(ReadSettingsFile("Privacy.xml").find("bob"), std::string::npos);
    // No temporary file may stay in the settings folder after the model has replaced its files.
    for (const auto& entry : std::filesystem::directory_iterator(settings))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(PhoneTest, StripDialChars)
{
    UseStandIn();
    MakePhone();
    // ApplyOptions is not called in this test, so the log level is set by hand for the lines
    // counted below.
    SetLogLevel(kLogDetail);
    // The first row loses six of its 17 characters and keeps 11 digits. An address without a space
    // keeps its dots and hyphens, but a space makes the text count as a number to be cleaned: the
    // space and the dot go, while the letters and the at sign stay. An empty text stays empty.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"+1 (555) 123-4567", "15551234567"},
        {"", ""},
        {"bob.smith@example.com", "bob.smith@example.com"},
        {"bob-smith@example.com", "bob-smith@example.com"},
        {"bob smith@example.com", "bobsmith@examplecom"},
        {"5551234", "5551234"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ToUtf8(phone->StripDialChars(row.in)), row.out) << row.in;
    EXPECT_TRUE(Logged("3 Stripped dial chars: '+1 (555) 123-4567' -> '15551234567'"));
    const std::vector<std::string> logged = Lines();
    // Of the six rows the first and the fifth change, hence two lines.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.find("Stripped") != std::string::npos; }),
              2)
        << "an unchanged number is not logged";
}

TEST_F(PhoneTest, FindContactMatchesNumbersAndAccounts)
{
    UseStandIn();
    MakePhone();
    // The contact is handed to the model's list and not deleted by the test; the returned pointer
    // serves for comparison.
    auto add = [this](const char* phoneNumber, const char* account, const char* work) {
        auto* contact = new CContact;
        contact->phone = phoneNumber;
        contact->account = account;
        contact->workPhone = work;
        phone->GetContacts().Add(contact);
        return contact;
    };
    CContact* work = add("100", "Work", "");
    CContact* any = add("200", "", "300");
    // The account is compared without regard to case, and a contact with an empty account matches
    // whichever account is asked for. The work phone counts like the main one. An empty number
    // finds nothing, although one contact has an empty work phone, and 10 does not match 100, so
    // the whole number is compared.
    struct Row {
        const char* number;
        const char* account;
        CPerson* expected;
    } rows[] = {
        {"100", "work", work}, {"100", "Home", nullptr}, {"200", "Home", any},
        {"300", "Work", any},  {"", "Work", nullptr},    {"10", "Work", nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(phone->FindContact(row.number, row.account, true), row.expected) << row.number << " " << row.account;
    // With false as the last argument a person is made when none is found; with true the search
    // ends in null. The new person is known to the model but is not among the saved contacts.
    CPerson* created = phone->FindContact("400", "Work", false);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(ToUtf8(created->GetPhone()), "400");
    EXPECT_FALSE(phone->IsSavedContact(created));
    EXPECT_TRUE(phone->IsContact(created));
    EXPECT_EQ(phone->FindContact("400", "Other", true), created) << "the unsaved persons are searched too";
    phone->SetBlocked(created, true);
    EXPECT_TRUE(phone->IsBlocked(created));
    EXPECT_TRUE(phone->GetPrivacyRules().IsInvisible("400")) << "blocking hides the presence too";
}

TEST_F(PhoneTest, LineSlots)
{
    UseStandIn();
    MakePhone();
    // These calls have no account or contact and go straight into the slots, so the engine plays
    // no part in the test.
    auto call = [](const char* number) { return new CCall(nullptr, nullptr, nullptr, number, "", "", ""); };
    EXPECT_EQ(phone->GetCurrentCall(), nullptr);
    CCall* first = phone->AddLineCall(call("1"));
    EXPECT_EQ(phone->IndexOfLineCall(first), 0u);
    // Selecting a slot past the end makes the list longer: one slot becomes four, with only slot 0
    // filled.
    EXPECT_EQ(phone->SelectLine(3), 3u);
    EXPECT_EQ(phone->GetLineCount(), 4u) << "slots 1 and 2 are made empty";
    EXPECT_EQ(phone->GetCurrentCall(), nullptr) << "the selected slot is empty";
    CCall* second = phone->AddLineCall(call("2"));
    EXPECT_EQ(phone->IndexOfLineCall(second), 3u) << "the selected empty slot first";
    CCall* third = phone->AddLineCall(call("3"));
    EXPECT_EQ(phone->IndexOfLineCall(third), 1u) << "then the first empty one";
    EXPECT_EQ(phone->GetCurrentCall(), second);
    phone->RemoveCall(third);
    EXPECT_EQ(phone->GetLineCall(1), nullptr) << "the slot stays, empty";
    // A call that holds no slot gives the line count, one past the last valid index, so a caller
    // must check the result before using it.
    EXPECT_EQ(phone->IndexOfLineCall(third), phone->GetLineCount());
    delete third;
    // Calls made here are taken out of their slots before they are deleted, so that the model
    // keeps no pointer to freed memory.
    phone->RemoveCall(first);
    phone->RemoveCall(second);
    delete first;
    delete second;
}

TEST_F(PhoneTest, DialingPlacesTheCallInALineSlot)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    EngineTableDouble::Instance().ClearCalls();
    // The person is looked up first and made if unknown. Passing null for it works as well, as the
    // failing call at the end of this test and other tests do.
    CCall* call = phone->CreateCall(phone->FindContactByNumber("555", false), "555", "");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(Slots({"CallCreate"}), std::vector<std::string>{"CallCreate(900, 555)"});
    EXPECT_EQ(call->GetFlags().Get(), 0x4001u);
    EXPECT_EQ(phone->IndexOfLineCall(call), 0u);
    EXPECT_TRUE(Logged("3 Call created. User = alice; To=555"));

    // Later events name the call by its engine handle, 2000, not by the model's pointer.
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallRinging(2000); });
    EXPECT_EQ(call->GetState(), kCallRinging);
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    EXPECT_EQ(call->GetState(), kCallEstablished);
    EXPECT_EQ(window.seen.back(), "SelectCall 555");
    // Cause 16 is a normal end, so the window hears of the end but not of an error. The window
    // deletes the call while handling it, so what follows looks at the line slot and not at the
    // call.
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallHangup(2000, 16); });
    EXPECT_TRUE(Logged("0 Normal call terminate"));
    EXPECT_EQ(window.seen.back(), "OnCallEnded 555 16") << "no error box";
    EXPECT_EQ(phone->GetLineCall(0), nullptr);

    // When the engine refuses the call, null is returned and the failure is logged with its number
    // and account.
    EngineTableDouble::Instance().SetResult("CallCreate", -2);
    EXPECT_EQ(phone->CreateCall(nullptr, "556", ""), nullptr);
    EXPECT_TRUE(Logged("3 Call create failed, number '556', account 'alice'"));
}

TEST_F(PhoneTest, ARejectedCallShowsTheErrorWithItsCause)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    ASSERT_NE(phone->CreateCall(nullptr, "555", ""), nullptr);
    window.seen.clear();
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallRejected(2000, 17); });
    // The call is ended and deleted before the error is shown, so the error text cannot ask the
    // call for its cause. It is passed on through the tag checked next.
    EXPECT_EQ(window.seen, (std::vector<std::string>{"OnCallEnded 555 17", "ShowError error_create_call"}));
    EXPECT_EQ(ToUtf8(ExpandTags("{error_code}")), "17");
}

TEST_F(PhoneTest, IncomingCallsAndBlockedCallers)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    Deliver([](CallManagerCallbacks* cb) { cb->OnIncomingCall(900, 3000, "Bob", "bob", "sip:bob@h", "alice", 0); });
    ASSERT_NE(window.shown, nullptr);
    CCall* call = window.shown;
    EXPECT_EQ(call->GetFlags().Get(), 0x8402u);
    // The caller is not a saved contact, so the display name comes from the event.
    EXPECT_EQ(ToUtf8(call->GetContact()->GetDisplay()), "Bob");
    EXPECT_EQ(phone->IndexOfLineCall(call), 0u);
    EngineTableDouble::Instance().ClearCalls();
    EXPECT_TRUE(call->Accept());
    // No filter is given, so this is the full list of slots used: video is switched off before the
    // call is accepted, and nothing else is called.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"CallDisableVideo(3000)", "CallAccept(3000)"}));

    phone->GetPrivacyRules().SetRule("carol", true, true);
    window.seen.clear();
    size_t history = phone->GetHistoryCount();
    // The call is ended inside the model without being shown. The history record comes from the
    // window's handling of the ended call, which is why the count rises by one.
    Deliver([](CallManagerCallbacks* cb) { cb->OnIncomingCall(900, 3001, "", "carol", "sip:carol@h", "alice", 0); });
    EXPECT_EQ(window.seen, std::vector<std::string>{"OnCallEnded carol 0"}) << "no dialog";
    EXPECT_EQ(phone->GetHistoryCount(), history + 1);

    Deliver([](CallManagerCallbacks* cb) { cb->OnIncomingCallUnknownUser(3002, "X", "", "sip:x@h", "nobody"); });
    ASSERT_NE(window.shown, nullptr);
    // The first call was shown too, so the number is what proves that the new call took its place.
    // An empty caller number is replaced by the anonymous mark.
    EXPECT_EQ(ToUtf8(window.shown->GetNumber()), "<anonymous>");
}

TEST_F(PhoneTest, MessageWaitingAddsOneVoicemailEntryPerChange)
{
    // Position 9 is just behind the opening account tag, which is nine characters long, so the key
    // becomes the first child of the account.
    WriteSettingsFile("Config.xml", ConfigWithAccounts(std::string(kAlice).insert(
                                        9, "<voicemail_check_extension>*97</voicemail_check_extension>")));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    window.seen.clear();
    // The first event brings one message and adds an entry with the account's check extension, as
    // no mailbox is named. The same counts again add nothing, and neither does a first count of 0,
    // whatever the second is. When it rises to 1 again, an entry is added with the mailbox from
    // the event.
    Deliver([](CallManagerCallbacks* cb) { cb->OnMessagesWaiting(900, 1, 0, 0, 0, 0, nullptr); });
    Deliver([](CallManagerCallbacks* cb) { cb->OnMessagesWaiting(900, 1, 0, 0, 0, 0, nullptr); });
    Deliver([](CallManagerCallbacks* cb) { cb->OnMessagesWaiting(900, 0, 2, 0, 0, 0, "x"); });
    Deliver([](CallManagerCallbacks* cb) { cb->OnMessagesWaiting(900, 1, 3, 1, 0, 0, "sip:vm@h"); });
    EXPECT_EQ(window.seen, (std::vector<std::string>{"AddHistory 3 *97", "AddHistory 3 sip:vm@h"}));
}

TEST_F(PhoneTest, RegistrationEventsAndTheirLogLines)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    // A presence other than the plain online one shows that registering publishes the user's own
    // choice.
    phone->GetOptions().profile.SetPresence(kStateAway);
    EngineTableDouble::Instance().ClearCalls();
    // A count of -1 is logged as 0, while the second count, 2, appears as it is.
    Deliver([](CallManagerCallbacks* cb) { cb->OnUserRegistered(900, "alice@127.0.0.1", -1, 2); });
    EXPECT_TRUE(alice.IsRegistered());
    EXPECT_EQ(Slots({"PublishStatus", "StopPresencePublication"}),
              std::vector<std::string>{"PublishStatus(900, 1, Away, 600)"});
    EngineTableDouble::Instance().ClearCalls();
    alice.Unregister();
    EXPECT_EQ(Slots({"PublishStatus", "StopPresencePublication", "UnregisterUser"}),
              (std::vector<std::string>{"StopPresencePublication(900)", "UnregisterUser(900)"}))
        << "offline withdraws the presence first";
    EXPECT_TRUE(Logged("3 Account Unregistering. Account = alice"));
    EXPECT_TRUE(Logged("0 Account 'alice@127.0.0.1' registered (SIP), new voice messages: 0, old voice messages: 2."));
    // The error arrives after the account was told to unregister, and is still recorded with its
    // code.
    Deliver([](CallManagerCallbacks* cb) { cb->OnUserRegistrationError(900, 1, 403); });
    EXPECT_EQ(alice.GetState(), kAccountUnregistered);
    EXPECT_EQ(alice.GetRegistrationError(), 403);
    // The engine tries again by itself; the model keeps the waiting time from the event, here 30
    // seconds.
    Deliver([](CallManagerCallbacks* cb) { cb->OnUserRegistrationRetrying(900, 1, 30); });
    EXPECT_EQ(alice.GetRetrySeconds(), 30);
    Deliver([](CallManagerCallbacks* cb) { cb->OnUserUnregistered(900); });
    EXPECT_TRUE(Logged("0 Account 'alice@127.0.0.1' unregistered."));
}

// The online-service account's handler keeps the main window's sign-in display current and reports a
// failed sign-in before anything else sees the failure.
TEST_F(PhoneTest, TheServiceAccountReportsSigningInToTheMainWindow)
{
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    // This account lives beside the account list, so its fields are filled in here and not read
    // from the settings file.
    CSpecialAcc& service = phone->GetOptions().specialAccount;
    service.name = "svc";
    service.username = "carol";
    service.host = "127.0.0.1";
    service.context = "127.0.0.1";
    EngineTableDouble::Instance().ClearCalls();
    phone->RegisterServiceAccountAgain();
    ASSERT_NE(dynamic_cast<CLoginNotify*>(service.GetHandler()), nullptr);
    // Exactly one engine account may exist, otherwise the fixed handle used for the events below
    // could belong to another.
    ASSERT_EQ(Slots({"AddUser"}).size(), 1u);
    // The stand-in gives the first account it makes this handle.
    const EngineHandle handle = EngineTableDouble::kFirstUserHandle;

    window.seen.clear();
    Deliver([=](CallManagerCallbacks* cb) { cb->OnUserRegistered(handle, "carol@127.0.0.1", -1, -1); });
    EXPECT_TRUE(service.IsRegistered());
    // The flag passed on is 1 after a registration or an error and 0 after unregistering.
    EXPECT_EQ(window.seen, (std::vector<std::string>{"UpdatePages", "RefreshStatus 1"}));
    EXPECT_TRUE(Logged("0 Account 'carol@127.0.0.1' registered (SIP), new voice messages: 0, old voice messages: 0."));

    window.seen.clear();
    Deliver([=](CallManagerCallbacks* cb) { cb->OnUserRegistrationError(handle, 1, 403); });
    EXPECT_EQ(window.seen, (std::vector<std::string>{"OnSignInFailed 403", "UpdatePages", "RefreshStatus 1"}))
        << "the failure first, the display last";
    EXPECT_EQ(service.GetRegistrationError(), 403);
    EXPECT_EQ(service.GetState(), kAccountUnregistered);

    window.seen.clear();
    Deliver([=](CallManagerCallbacks* cb) { cb->OnUserUnregistered(handle); });
    EXPECT_EQ(window.seen, (std::vector<std::string>{"UpdatePages", "RefreshStatus 0"}));

    // Every other account keeps the plain handler.
    CAccount plain;
    // The caller owns the handler that is returned, so it is held in a smart pointer.
    std::unique_ptr<IUserHandler> handler(phone->MakeUserHandler(plain));
    EXPECT_EQ(dynamic_cast<CLoginNotify*>(handler.get()), nullptr);
}

// A dialog about one call: its own answer when it ends by itself, -1 when the call went meanwhile.
TEST_F(PhoneTest, ACallsDialogEndsWithTheCall)
{
    CCall* call = DialWith(kAlice);
    ASSERT_NE(call, nullptr);
    {
        wxDialog dialog(nullptr, wxID_ANY, "incoming");
        // RunDialog does not return until the dialog ends, so the closing step is queued
        // beforehand and runs inside the dialog's own event loop.
        wxTheApp->CallAfter([&] { dialog.EndModal(wxID_OK); });
        EXPECT_EQ(call->RunDialog(&dialog), wxID_OK);
    }
    // The dialog has gone: ending the call later must not reach it (AddressSanitizer would tell).
    wxDialog dialog(nullptr, wxID_ANY, "incoming");
    // The call is deleted while its own RunDialog is still on the stack. RunDialog must end the
    // dialog and return -1 without touching the call's members after that.
    wxTheApp->CallAfter([&] {
        phone->RemoveCall(call);
        delete call;
    });
    EXPECT_EQ(call->RunDialog(&dialog), -1) << "the call was deleted while its dialog was up";
}

TEST_F(PhoneTest, DtmfKeysGoOneAtATime)
{
    CCall* call = DialWith(kAlice);
    ASSERT_NE(call, nullptr);
    EngineTableDouble::Instance().ClearCalls();
    // All three keys are accepted, but only the first reaches the engine; the others wait in the
    // call's queue until the engine reports the one before as sent.
    EXPECT_TRUE(call->SendDtmf(1));
    EXPECT_TRUE(call->SendDtmf(2));
    EXPECT_TRUE(call->SendDtmf(3));
    EXPECT_EQ(Slots({"CallSendDtmf"}), std::vector<std::string>{"CallSendDtmf(2000, 1)"});
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallDtmfSent(2000, 0); });
    EXPECT_EQ(Slots({"CallSendDtmf"}), (std::vector<std::string>{"CallSendDtmf(2000, 1)", "CallSendDtmf(2000, 2)"}));
    // A failed key empties the queue, so key 3 is never sent and the slot count stays at two.
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallDtmfSent(2000, -2); });
    EXPECT_EQ(Slots({"CallSendDtmf"}).size(), 2u) << "an error drops the rest";
    EXPECT_TRUE(call->GetDtmfQueue().empty());

    // The style is read when a key is pressed, so changing it on the account affects a call
    // already up. SendDtmf still returns true, although no engine slot is called.
    phone->GetOptions().accounts.Item(0)->dtmfStyle = 2;
    EngineTableDouble::Instance().ClearCalls();
    EXPECT_TRUE(call->SendDtmf(5));
    EXPECT_TRUE(Slots({"CallSendDtmf"}).empty()) << "in-band only";
}

TEST_F(PhoneTest, FaxOffers)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    ASSERT_NE(phone->CreateCall(nullptr, "555", ""), nullptr);
    // The option is read when the offer comes, so the same call can be refused first and accepted
    // after the change.
    phone->GetOptions().fax.faxEnabled = false;
    EngineTableDouble::Instance().ClearCalls();
    Deliver([](CallManagerCallbacks* cb) { cb->OnFaxOffered(2000); });
    EXPECT_EQ(Slots({"CallAcceptFax", "CallRejectFax"}), std::vector<std::string>{"CallRejectFax(2000)"});

    phone->GetOptions().fax.faxEnabled = true;
    EngineTableDouble::Instance().ClearCalls();
    Deliver([](CallManagerCallbacks* cb) { cb->OnFaxOffered(2000); });
    std::vector<SlotCall> accepted = EngineTableDouble::Instance().CallsOf("CallAcceptFax");
    ASSERT_EQ(accepted.size(), 1u);
    // The second argument is the path of the file to receive into. No destination folder is set,
    // so it lies in the home folder, with the time of the offer in its name.
    std::string file = accepted[0].args[1];
    EXPECT_EQ(file.rfind(dir.Path().string() + "/incoming_fax_", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 5), ".tiff");
    EXPECT_EQ(accepted[0].args[2], "0");
    EXPECT_EQ(window.seen.back(), "OnFaxCall 555");
}

TEST_F(PhoneTest, IncomingFaxFilesNeverOverwriteEachOther)
{
    wxDateTime when(4, wxDateTime::Mar, 2011, 17, 5, 9);
    wxString first = MakeIncomingFaxFileName(dir.Path().string(), when);
    EXPECT_EQ(ToUtf8(first), dir.File("incoming_fax_2011-03-04-17_05_09.tiff"));
    // With the first name taken on disk, the same second must give another one, here with -1
    // before the extension.
    std::ofstream(ToUtf8(first)) << "x";
    EXPECT_EQ(ToUtf8(MakeIncomingFaxFileName(dir.Path().string(), when)),
              dir.File("incoming_fax_2011-03-04-17_05_09-1.tiff"));

    // The command is split into words before the path is put in, so the space in the path does not
    // cut it in two. A placeholder is replaced inside its word, and without one the path becomes
    // the last word. The quotes hold a word together, and the semicolon stays plain text. An empty
    // command gives no words, not even the path.
    struct Row {
        const char* command;
        std::vector<std::string> words;
    } rows[] = {
        {"viewer --file=%1 -q", {"viewer", "--file=/tmp/a b.tiff", "-q"}},
        {"viewer", {"viewer", "/tmp/a b.tiff"}},
        {"sh -c 'rm x'; echo", {"sh", "-c", "rm x;", "echo", "/tmp/a b.tiff"}},
        {"", {}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> words;
        for (const wxString& word : MakeFaxCommand(row.command, "/tmp/a b.tiff"))
            words.push_back(ToUtf8(word));
        EXPECT_EQ(words, row.words) << row.command;
    }
}

TEST_F(PhoneTest, StrangersRequestsAndThePrompt)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    CPrivacyRules& rules = phone->GetPrivacyRules();

    // No prompt in the skin: refused, made invisible, and so is a retry.
    window.promptAnswer = ContactPrompt::kNoPrompt;
    Deliver([](CallManagerCallbacks* cb) { cb->OnSubscriptionRequest(900, 40, "eve@h", "Eve", "h"); });
    // The request is ended by its own handle, 40, with a reason text for the other side.
    EXPECT_EQ(Slots({"EndServerSubscription"}), std::vector<std::string>{"EndServerSubscription(40, 0, Contact not in list)"});
    EXPECT_TRUE(rules.IsInvisible("eve@h"));
    EXPECT_FALSE(rules.IsBlocked("eve@h"));
    window.seen.clear();
    Deliver([](CallManagerCallbacks* cb) { cb->OnSubscriptionRequest(900, 41, "eve@h", "Eve", "h"); });
    EXPECT_TRUE(window.seen.empty()) << "a rule exists: no prompt";
    // The recorded slots were not cleared, so this counts the first refusal and the retry
    // together.
    EXPECT_EQ(Slots({"EndServerSubscription"}).size(), 2u) << "the retry is refused";

    // Declined: invisible, not blocked.
    window.promptAnswer = ContactPrompt::kDeclined;
    // The person is not known yet and has no rule, so the prompt appears; the answer set above
    // decides what follows.
    Deliver([](CallManagerCallbacks* cb) { cb->OnSubscriptionRequest(900, 42, "mal@h", "Mal", "h"); });
    EXPECT_EQ(window.seen, std::vector<std::string>{"PromptAddContact prompt_add_contact"});
    EXPECT_TRUE(rules.IsInvisible("mal@h"));
    EXPECT_FALSE(rules.IsBlocked("mal@h"));

    // Accepted with the box ticked: a saved contact that holds the request.
    window.promptAnswer = ContactPrompt::kAcceptedAndAdd;
    window.seen.clear();
    Deliver([](CallManagerCallbacks* cb) { cb->OnSubscriptionRequest(900, 43, "ann@h", "Ann", "h"); });
    // The page is filled before the contact is saved, so the contact given to SaveContact already
    // has its number.
    EXPECT_EQ(window.seen, (std::vector<std::string>{"PromptAddContact prompt_add_contact", "FillContactPage",
                                                     "SaveContact ann@h"}));
    CPerson* ann = phone->FindContact("ann@h", "alice", true);
    ASSERT_NE(ann, nullptr);
    EXPECT_TRUE(phone->IsSavedContact(ann));
    // The contact keeps the accepted request, so it is not ended as in the cases above. The cast
    // relies on the person being a saved contact, which was checked just before.
    EXPECT_NE(static_cast<CContact*>(ann)->GetSubscription(), nullptr);
    EXPECT_FALSE(rules.IsInvisible("ann@h"));
}

TEST_F(PhoneTest, DelayedAnswerFindsItsCallBySerial)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    Deliver([](CallManagerCallbacks* cb) { cb->OnIncomingCall(900, 3000, "Bob", "bob", "sip:bob@h", "alice", 0); });
    CCall* call = window.shown;
    ASSERT_NE(call, nullptr);
    // The timer answers only a call on the waiting list, so the call is put there before each of
    // the three timers is made.
    phone->AddWaitingCall(call);
    auto* timer = new CDelayAnswer(*call, "", 1);
    // The user answers first: the call leaves the waiting list.
    ASSERT_TRUE(phone->RemoveWaitingCall(call));
    EngineTableDouble::Instance().ClearCalls();
    // The timer's action is called directly, so the test does not wait for the delay to pass.
    timer->Notify();
    EXPECT_TRUE(Slots({"CallAccept"}).empty()) << "not answered again";

    phone->AddWaitingCall(call);
    window.seen.clear();
    auto* second = new CDelayAnswer(*call, "", 1);
    second->Notify();
    EXPECT_EQ(Slots({"CallAccept"}), std::vector<std::string>{"CallAccept(3000)"});
    EXPECT_EQ(window.seen, std::vector<std::string>{"SelectCall bob"});

    // A call that has gone is never touched.
    phone->AddWaitingCall(call);
    auto* third = new CDelayAnswer(*call, "", 1);
    phone->RemoveCall(call);
    delete call;
    EngineTableDouble::Instance().ClearCalls();
    // The timer has outlived its call. It looks for the serial, finds no call and does nothing,
    // where a stored pointer would lead to freed memory.
    third->Notify();
    EXPECT_TRUE(Slots({"CallAccept"}).empty());
}

TEST_F(PhoneTest, AccountsWaitForTheirStunServerAndRegisterWhenItHasFinished)
{
    // The first account follows the general STUN server, while the second has use_stun 2 and a
    // server of its own. This gives two servers, with the handles 950 and 951.
    WriteSettingsFile(
        "Config.xml",
        ConfigWithAccounts(std::string(kAlice) +
                               "<account><name>bob</name><username>bob</username><context>127.0.0.1</context>"
                               "<stun><use_stun>2</use_stun><host>own.example</host></stun></account>",
                           "<stun_options><use_stun>1</use_stun><host>stun.example</host></stun_options>"));
    UseStandIn();
    // Both servers discover; neither has a mapping yet.
    for (const char* slot : {"IsStunActive(950)", "IsStunActive(951)"})
        EngineTableDouble::Instance().SetResult(slot, 1);
    // The results are set before the model is built and applied, so both servers are already busy
    // when the accounts are made and neither may register.
    MakePhone();
    phone->ApplyOptions();
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    CAccount& bob = *phone->GetOptions().accounts.Item(1);
    EXPECT_EQ(alice.GetState(), kAccountWaitingForNetwork);
    EXPECT_EQ(bob.GetState(), kAccountWaitingForNetwork);
    EXPECT_EQ(ToUtf8(alice.GetStateText()), "main_account_state_wait_network");
    EXPECT_TRUE(Logged("3 Account waiting for default STUN discovery. Account = alice"));
    EXPECT_TRUE(Logged("3 Account waiting for STUN discovery. Account = bob"));
    EXPECT_TRUE(Slots({"RegisterUser"}).empty());
    EXPECT_FALSE(alice.IsStunReady());

    EngineTableDouble::Instance().SetResult("GetStunMappedValid(950)", 1);
    // A valid mapping makes the account ready although the server still reports that it is active.
    EXPECT_TRUE(alice.IsStunReady());
    EngineTableDouble::Instance().ClearCalls();
    Deliver([](CallManagerCallbacks* cb) { cb->OnStunDiscoveryFinished(950, 0); });
    EXPECT_TRUE(Logged("0 Network discovered for STUN = stun.example; result = 0"));
    // The message subscription and the expiry time come before the registration itself. Bob's
    // server, 951, has not reported, so his account stays where it is.
    EXPECT_EQ(Slots({"StartMwi", "SetUserRegisterExpiry", "RegisterUser"}),
              (std::vector<std::string>{"StartMwi(900, 3600)", "SetUserRegisterExpiry(900, 3600)",
                                        "RegisterUser(900)"}))
        << "only the account whose server finished registers";
    EXPECT_EQ(alice.GetState(), kAccountRegistering);
    EXPECT_EQ(bob.GetState(), kAccountWaitingForNetwork);

    // A call on a mapped account asks for a media port first and is placed when it is ready.
    EngineTableDouble::Instance().ClearCalls();
    CCall* call = phone->CreateCall(nullptr, "555", "");
    // A call object is returned before the engine has a call: CallCreate is missing from the slots
    // until the port is resolved.
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(Slots({"AddStunPort", "CallCreate"}), std::vector<std::string>{"AddStunPort(900, handler)"});
    call->OnFaxPortResolved(0);
    EXPECT_EQ(Slots({"CallCreate"}), std::vector<std::string>{"CallCreate(900, 555)"});
    EXPECT_TRUE(Logged("3 Port resolve result = 0"));
}

TEST_F(PhoneTest, AReceivedFaxRunsTheCustomCommandWithThePathAsOneArgument)
{
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    UseStandIn();
    MakePhone();
    phone->ApplyOptions();
    // A recorder found through PATH writes each argument it gets on a line of its own.
    const std::filesystem::path bin = dir.Path() / "bin";
    std::filesystem::create_directories(bin);
    const std::string record = dir.File("arguments.txt");
    {
        // The inner scope closes the stream before the script is run, since a file still open for
        // writing cannot be executed.
        std::ofstream script(bin / "kq-fax-recorder");
        // The arguments go to a part file that is renamed at the end, so once the final name
        // exists its content is complete. The single quotes keep the path whole in the shell.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record << ".part'\nmv '" << record
               << ".part' '" << record << "'\n";
    }
    std::filesystem::permissions(bin / "kq-fax-recorder", std::filesystem::perms::owner_all);
    // The value is copied, because the pointer from getenv may no longer hold once setenv has
    // changed the variable.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    // The space in the folder name is deliberate: a path split at spaces would arrive as two
    // arguments.
    const std::filesystem::path inbox = dir.Path() / "fax inbox";
    std::filesystem::create_directories(inbox);
    CFaxOptions& fax = phone->GetOptions().fax;
    fax.faxEnabled = true;
    fax.destinationFolder = inbox.string();
    fax.customCommand = "kq-fax-recorder --file %1 ';' done";

    Deliver([](CallManagerCallbacks* cb) { cb->OnIncomingCall(900, 3000, "Fax", "fax", "sip:fax@h", "alice", 0); });
    ASSERT_NE(window.shown, nullptr);
    CCall* call = window.shown;
    Deliver([](CallManagerCallbacks* cb) { cb->OnFaxOffered(3000); });
    // The path is copied now, because the end of the fax also ends the call and the window deletes
    // it.
    const std::string file = ToUtf8(call->GetFaxFile());
    EXPECT_EQ(file.rfind(inbox.string() + "/incoming_fax_", 0), 0u) << file;
    // The three events are raised together and handled in one run of the pump, in this order.
    Deliver([](CallManagerCallbacks* cb) {
        cb->OnFaxStarted(3000);
        cb->OnFaxPageStarted(3000);
        cb->OnFaxFinished(3000);
    });
    EXPECT_TRUE(Logged("0 Receiving fax, page 1"));
    EXPECT_TRUE(Logged("0 Fax received"));
    EXPECT_EQ(window.seen.back(), "OnCallEnded fax 200") << "the end of the fax ends the call";
    ::setenv("PATH", oldPath.c_str(), 1);
    // The command runs without waiting: its output file appears in one step when it has finished.
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the command did not finish within the wait, the stream does not open, no lines are read
    // and the comparison fails.
    std::ifstream in(record);
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);)
        arguments.push_back(line);
    EXPECT_EQ(arguments, (std::vector<std::string>{"--file", file, ";", "done"})) << "no shell between";
}
