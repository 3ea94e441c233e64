// The main window's operations over the stand-in engine: contacts added, replaced, deleted and blocked,
// history records, the accounts by name and all, the sign-in reply's elements, the default account, the
// presence status with its shown-state rules and the tray picture, and the profile picture.
#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <fstream>

#include "app/page_contact.h"
#include "app/presence_states.h"
#include "app/tray_icon.h"
#include "foundation/desktop.h"
#include "foundation/privacy_rules.h"
#include "foundation/tag_map.h"
#include "skin/skin_pictures.h"
#include "main_window_fixture.h"
#include "skin/bitmap.h"
#include "skin/command_events.h"

namespace {

using Texts = std::vector<std::string>;

// The settings that keep the contact book in Contacts.xml.
constexpr char kLocalBook[] = "<contact_servers><persist_local>1</persist_local></contact_servers>";

// What the operations need beyond the fixture's window: the status text, the profile picture, and
// the tray pictures as files of the skin.
std::string OperationsSkin()
{
    std::string text = kMainWindowSkin;
    const std::string extra =
        R"(<Static name="Show.Status" left="220" top="160" width="100" height="18" style="Text"/>
      <Bitmap name="Profile.Avatar" left="10" top="190" width="32" height="32"/>
      )";
    // The elements go in front of "Client", so they become its siblings inside the dialog that the
    // fixture's text already describes. The search must succeed: inserting at npos throws
    // std::out_of_range.
    text.insert(text.find(R"(<Static name="Client")"), extra);
    // Whole dialogs are windows of their own, so they follow the text instead of being spliced
    // into it.
    return text + R"(<Dialog name="Dialog.Contact" width="190" height="250" brush="Row">
      <Select name="Contact.List" left="0" top="0" width="190" height="250"/></Dialog>
    <Dialog name="Contact.Normal" width="190" height="30">
      <Static name="Contact.Name" left="4" top="4" width="180" height="20" style="Text"/></Dialog>
    <Dialog name="Menu.Tray" width="1" height="1">
      <Button name="Menu.Show.DialPad" width="1" height="1" text="Dial pad"/>
      <Button name="Menu.Kavrin.Exit" width="1" height="1" text="Exit"/></Dialog>)";
}

// A small PNG of one colour.
std::string PngBytes(const wxColour& colour)
{
    wxImage image(8, 8);
    image.SetRGB(wxRect(0, 0, 8, 8), colour.Red(), colour.Green(), colour.Blue());
    wxMemoryOutputStream out;
    // Encoding needs the PNG handler that SetUp registers before its first call here. Without the
    // handler nothing is written, and the result would be an empty string.
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    // CopyTo fills memory that is already there, so the string gets its full size first.
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The tests drive the window through its own methods or through posted commands, then compare
// three places: the model behind `phone`, the files in the settings directory, and the calls the
// engine double recorded. SetUp only prepares the skin; each test opens its window itself, with
// Open for a single run or Reopen for one row of a table.
class Operations : public MainWindowTest {
protected:
    // The window and the model of an earlier row go first (the model saves its files as it goes),
    // then the user's files.
    void Reopen(const std::string& sections = "")
    {
        Close();
        // Removing a file that does not exist just returns false, so the first row of a table and
        // rows that never wrote one of these files need no special case.
        for (const char* file : {"Contacts.xml", "Privacy.xml", "History.txt"})
            std::filesystem::remove(settings / file);
        Open(kAliceAccount, "", sections);
    }
    // The window and the model end, as at the program's exit.
    void Close()
    {
        // The window works with a plain pointer to the model, as the tray test's own construction
        // shows, so it has to end first. Nulling `main` keeps the dead window from being used or
        // deleted again, and makes a second Close harmless.
        delete main;
        main = nullptr;
        phone.reset();
    }
    // Whether the privacy rules the model left behind block `number`.
    bool BlockedInSavedRules(const char* number)
    {
        // A fresh rules object knows nothing but what the file gives it, so the answer cannot come
        // from a model still in memory. The tests call Close first, because they ask about the
        // state the exit leaves.
        CPrivacyRules rules;
        rules.ExchangeFile(wxString::FromUTF8((settings / "Privacy.xml").c_str()), CPrivacyRules::kRootName, false);
        return rules.IsBlocked(number);
    }
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A failed ASSERT in the base's SetUp only returns from that function, so this one has to
        // stop by itself before it touches a skin that may not exist.
        if (HasFatalFailure())
            return;
        // The handler list belongs to the whole process while SetUp runs for each test, hence the
        // check before adding. wxImage owns the handler afterwards. This has to come before the
        // PngBytes calls below.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // The fixture's window gives way to the one with the operations' elements.
        CSkin::DeleteWindow("Dialog.Phone");
        ASSERT_TRUE(LoadSkin(OperationsSkin()));
        // The pictures share one content because the tray test compares picture names, not pixels.
        // No picture for "out to lunch" is listed, and that test relies on its absence.
        for (const char* name : {"Icon.Tray.Disconnected.png", "Icon.Tray.Connecting.png", "Icon.Tray.Online.png",
                                 "Icon.Tray.Busy.png", "Icon.Tray.Phone.png", "Icon.Tray.Away.png",
                                 "Icon.Tray.Offline.png", "Contact.Default.Active.png"})
            skin->AddFile(name, PngBytes(*wxBLUE));
    }
    // The result is a bare heap object. Every test hands it straight to AddContact and never
    // deletes it.
    CContact* NewContact(const char* phone, const char* display)
    {
        auto* contact = new CContact;
        contact->phone = phone;
        contact->display = display;
        return contact;
    }
    // The display names of the contacts in the model and in Contacts.xml.
    Texts ModelContacts()
    {
        // The names come in the book's current order, so a test whose book may have been sorted by
        // the contact page compares sorted copies.
        Texts names;
        CContacts& contacts = phone->GetContacts();
        for (size_t i = 0; i < contacts.GetCount(); ++i)
            names.push_back(ToUtf8(contacts.Item(i)->GetDisplayName()));
        return names;
    }
    Texts SavedContacts()
    {
        Texts names;
        // A file that is missing or cannot be parsed gives the same empty list as a book without
        // contacts.
        wxXmlDocument document;
        if (!document.Load(wxString::FromUTF8((settings / "Contacts.xml").c_str())) || !document.GetRoot())
            return names;
        // Contacts are the root's children and their fields are child elements, so a contact
        // contributes one name for its "display" element and none if it lacks one. The result
        // keeps the file's order.
        for (wxXmlNode* contact = document.GetRoot()->GetChildren(); contact; contact = contact->GetNext())
            for (wxXmlNode* key = contact->GetChildren(); key; key = key->GetNext())
                if (key->GetName() == "display")
                    names.push_back(ToUtf8(key->GetNodeContent()));
        return names;
    }
    // Posts the command with a copy of the XML as its element, as the sign-in job does, and runs it.
    void PostReply(int id, const std::string& xml, long integer = 0)
    {
        // An empty text posts a null element, which is how a test sends an event that carries
        // none.
        wxXmlNode* element = nullptr;
        if (!xml.empty()) {
            wxMemoryInputStream in(xml.data(), xml.size());
            wxXmlDocument document(in);
            ASSERT_TRUE(document.IsOk()) << xml;
            // Detaching takes the root out of the document, which would otherwise destroy it at
            // the end of this block, before the event is handled. The receiver of the event has to
            // deal with its ownership.
            element = document.DetachRoot();
        }
        PostCommandEvent(main, id, integer, element, wxString());
        // Posting only queues the event. Pumping here lets the caller check the effects as soon as
        // PostReply returns.
        Pump();
    }
    std::vector<std::string> HistoryLines()
    {
        std::ifstream in(settings / "History.txt");
        std::vector<std::string> lines;
        // Blank lines are left out, so the size of the result is the number of records. A missing
        // file gives an empty list.
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
};

TEST_F(Operations, AddingASavedNumberAsksAndOnlyYesReplacesTheOldContact)
{
    // Each row starts with "Old" at number 100 and then adds "New". With phone "100" and the
    // answer No, one question is seen and the book stays {"Old"}; with `forced` set, no question
    // is seen and the book becomes {"New"}. Closing the box counts as No.
    struct Case {
        const char* name;
        const char* phone;
        bool forced;
        int answer;  // 0: no question expected
        Texts contacts;
    } cases[] = {
        {"a new number", "200", false, 0, {"Old", "New"}},
        {"a saved number, No", "100", false, kCommandNo, {"Old"}},
        {"a saved number, closed", "100", false, kCommandEscape, {"Old"}},
        {"a saved number, Yes", "100", false, kCommandYes, {"New"}},
        {"a saved number, forced", "100", true, 0, {"New"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen(kLocalBook);
        // Forced, so that this preparation can never raise a question of its own. The check after
        // it proves the old contact is in the file before the row's real step.
        main->AddContact(NewContact("100", "Old"), true);
        ASSERT_EQ(SavedContacts(), Texts{"Old"});
        // The count below is about the second AddContact alone.
        answers->seen.clear();
        // The answer has to be waiting beforehand: the question is modal, so AddContact does not
        // return until it is answered.
        if (c.answer)
            answers->Answer(c.answer);
        main->AddContact(NewContact(c.phone, "New"), c.forced);
        EXPECT_EQ(answers->seen.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(answers->unexpected, 0);
        // The contact page sorts the book as it fills.
        auto sorted = [](Texts names) {
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(sorted(ModelContacts()), sorted(c.contacts));
        EXPECT_EQ(sorted(SavedContacts()), sorted(c.contacts));
        // The tags hold the new contact's data in every row, whether a question came or not and
        // even when the answer was No. In the first row {phone} is "200", in the others "100".
        EXPECT_EQ(ToUtf8(GetTagMap().Get("{name}")), "New");
        EXPECT_EQ(ToUtf8(GetTagMap().Get("{phone}")), c.phone);
    }
}

TEST_F(Operations, DeletingAsksFirstAndAPartyOfACallOutlivesItsContact)
{
    Open(kAliceAccount, "", kLocalBook);
    main->AddContact(NewContact("100", "Ann"), true);
    main->AddContact(NewContact("200", "Bob"), true);
    // "Ann" comes first both in the order of adding and in alphabetical order, so index 0 is right
    // whether or not the page has sorted the book. The pointer stays good after the declined
    // deletion and is not used after the confirmed one.
    CPerson* ann = phone->GetContacts().Item(0);
    answers->Answer(kCommandNo);
    main->DeleteContact(ann, false);
    EXPECT_EQ(SavedContacts(), (Texts{"Ann", "Bob"}));
    answers->Answer(kCommandYes);
    main->DeleteContact(ann, false);
    EXPECT_EQ(SavedContacts(), Texts{"Bob"});
    // One box for the No and one for the Yes. The forced deletion that follows adds none, which
    // the final `unexpected` check covers.
    EXPECT_EQ(answers->seen, (Texts{"Dialog.MessageBox", "Dialog.MessageBox"}));

    // Bob is on a line when he is deleted: the call still has him.
    CPerson* bob = phone->GetContacts().Item(0);
    // The call gets the very object that the book holds, so deleting the contact puts the call's
    // party at risk.
    CCall* call = phone->AddLineCall(new CCall(nullptr, bob, nullptr, "200", "", "", ""));
    main->DeleteContact(bob, true);
    EXPECT_TRUE(ModelContacts().empty());
    EXPECT_TRUE(SavedContacts().empty());
    // The name is read through the call once the book and the file are both empty, so it shows
    // whether the party survived the deletion.
    EXPECT_EQ(ToUtf8(call->GetContact()->GetDisplayName()), "Bob");
    // Ending the call must also work for a party whose contact is gone, and it finishes the line's
    // call before the fixture ends the model.
    main->OnCallEnded(call);
    EXPECT_EQ(answers->unexpected, 0);
}

TEST_F(Operations, AContactWithoutANumberIsAddedUpdatedBlockedAndDeleted)
{
    Open(kAliceAccount, "", kLocalBook);
    // Neither add is forced, yet no answer is queued: if two empty numbers counted as the same
    // number, the second add would ask whether to replace the first contact.
    main->AddContact(NewContact("", "Nobody"), false);
    main->AddContact(NewContact("", "Nobody else"), false);
    EXPECT_EQ(SavedContacts(), (Texts{"Nobody", "Nobody else"})) << "an empty number matches no other";
    CPerson* nobody = phone->GetContacts().Item(0);
    nobody->account = "alice";
    // Update, block and delete each look at a contact whose number is empty. They must neither
    // fail nor touch "Nobody else", whose number is empty too.
    main->UpdateContact(nobody);
    main->SetBlocked(nobody, true);
    main->DeleteContact(nobody, true);
    EXPECT_EQ(SavedContacts(), Texts{"Nobody else"});
    EXPECT_EQ(answers->unexpected, 0);
    // Null persons and records are refused quietly.
    main->AddContact(nullptr, false);
    main->DeleteContact(nullptr, true);
    main->UpdateContact(nullptr);
    main->SetBlocked(nullptr, true);
    main->AddHistory(nullptr);
    main->DeleteHistory(nullptr);
}

TEST_F(Operations, TheContactPageAsksBeforeBlockingUnblockingAndDeleting)
{
    Open();
    CPageContact* page = main->GetContactPage();
    ASSERT_NE(page, nullptr);
    // This window opens without the local-book setting, so the test counts contacts in the model
    // and not in Contacts.xml.
    main->AddContact(NewContact("100", "Ann"), true);
    CPerson* ann = phone->GetContacts().Item(0);
    // The commands sent below name no contact; the page applies them to its selection. A wrong
    // selection would make every later step meaningless, hence the assertion.
    ASSERT_EQ(page->GetSelectedContact(), ann) << "the added contact is selected";
    // The event goes directly to the page and is handled before ProcessWindowEvent returns, so the
    // caller can check the model without pumping. The answer is queued first because the handler
    // opens its question inside that call.
    auto command = [&](int id, int answer) {
        answers->Answer(answer);
        wxCommandEvent event(wxEVT_BUTTON, id);
        page->ProcessWindowEvent(event);
    };
    // `blocked` is the state after the step, not the change. Command 1091 blocks and 1092
    // unblocks, both only after Yes: the rows give false, false, true, then true again because the
    // unblocking was declined, then false and true. The last row leaves Ann blocked on purpose,
    // for the check after Close.
    struct Step {
        int id;
        int answer;
        bool blocked;
    } steps[] = {{1091, kCommandNo, false},  {1091, kCommandEscape, false}, {1091, kCommandYes, true},
                 {1092, kCommandNo, true},   {1092, kCommandYes, false},    {1091, kCommandYes, true}};
    for (const Step& step : steps) {
        command(step.id, step.answer);
        EXPECT_EQ(phone->IsBlocked(ann), step.blocked) << step.id << " answered " << step.answer;
    }
    EXPECT_EQ(ToUtf8(GetTagMap().Get("{phone}")), "Ann") << "the question names the contact";
    command(1085, kCommandNo);
    EXPECT_EQ(phone->GetContacts().GetCount(), 1u);
    command(1085, kCommandYes);
    EXPECT_EQ(phone->GetContacts().GetCount(), 0u);
    // Six steps in the table and two deletions, each with one question.
    EXPECT_EQ(answers->seen.size(), 8u);
    EXPECT_EQ(answers->unexpected, 0);

    // The rule outlives the contact and the program.
    Close();
    // Ann was deleted while blocked, so the rule has to be kept by number and not with the
    // contact.
    EXPECT_TRUE(BlockedInSavedRules("100"));
}

TEST_F(Operations, ABlockedNumberIsInThePrivacyRulesAfterExit)
{
    Open();
    main->AddContact(NewContact("100", "Ann"), true);
    // Called on the window directly, blocking asks nothing; the question belongs to the contact
    // page. Here the contact also stays in the book until the exit.
    main->SetBlocked(phone->GetContacts().Item(0), true);
    EXPECT_TRUE(phone->IsBlocked(phone->GetContacts().Item(0)));
    Close();
    EXPECT_TRUE(BlockedInSavedRules("100"));
}

TEST_F(Operations, DeletingAHistoryRecordRewritesTheFile)
{
    Open();
    for (const char* number : {"111", "222", "333"}) {
        // Records given to AddHistory are heap objects that the test does not delete.
        auto* record = new CHistory;
        record->number = number;
        main->AddHistory(record);
    }
    ASSERT_EQ(HistoryLines().size(), 3u);
    // The middle one of three is "222" whichever end the list starts from, and both neighbours
    // have to survive the rewriting.
    main->DeleteHistory(phone->GetHistories().Item(1));
    std::vector<std::string> lines = HistoryLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("111"), std::string::npos);
    EXPECT_NE(lines[1].find("333"), std::string::npos);
    // A record the list does not hold changes nothing.
    CHistory stranger;
    main->DeleteHistory(&stranger);
    EXPECT_EQ(HistoryLines().size(), 2u);
}

TEST_F(Operations, AccountsRegisterByTheProfilesNameOrAll)
{
    Open();
    CProfile& profile = phone->GetOptions().profile;
    // `account` is the profile's account name and `slots` the engine calls expected. "ALICE" still
    // finds alice, so the name is compared without regard to case. "bob" matches no account, so
    // 1173 and 1174 do nothing with it, while 1219 and 1220 reach alice all the same because they
    // do not use the name.
    struct Case {
        const char* name;
        const char* account;
        int id;
        Texts slots;
    } cases[] = {
        {"register alice", "ALICE", 1173, {"RegisterUser(900)"}},
        {"unregister alice", "alice", 1174, {"UnregisterUser(900)"}},
        {"register nobody", "bob", 1173, {}},
        {"unregister nobody", "bob", 1174, {}},
        {"register all", "bob", 1219, {"RegisterUser(900)"}},
        {"unregister all", "bob", 1220, {"UnregisterUser(900)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile.account = c.account;
        // Every row starts from a registered account, so that no row depends on what the one
        // before it did to the state.
        phone->GetOptions().accounts.Item(0)->SetState(kAccountRegistered);
        // The recorded calls and the log lines pile up across rows, so both are emptied just
        // before the command.
        EngineTableDouble::Instance().ClearCalls();
        ClearLines();
        PostCommandString(main, c.id, "asked by the test");
        Pump();
        EXPECT_EQ(Slots({"RegisterUser", "UnregisterUser"}), c.slots);
        // The text sent with the command appears in the log only for the two commands that address
        // all accounts, 1219 and 1220.
        EXPECT_EQ(Logged("3 asked by the test"), c.id >= 1219);
    }
}

TEST_F(Operations, TheSignInReplysElementsAreTakenAndEmptyOnesChangeNothing)
{
    Open();
    COptions& options = phone->GetOptions();
    // Empty elements and events without one.
    for (int id : {1149, 1150, 1151}) {
        PostReply(id, "");
        PostReply(id, "<" + std::string(id == 1149 ? "account" : id == 1150 ? "services" : "countries") + "/>");
    }
    EXPECT_FALSE(options.specialAccount.IsConfigured());
    EXPECT_EQ(options.profile.mails.GetCount(), 0u);
    EXPECT_EQ(phone->GetCountries().GetCount(), 0u);

    EngineTableDouble::Instance().ClearCalls();
    // The integer is left at 0 here, which asks for the registration as well; the same command
    // with 1 below only takes the account's data.
    PostReply(1149,
              "<account><name>Kavrin</name><username>ann</username><password>secret</password>"
              "<host>127.0.0.1</host><xcap_contact>https://x.example/</xcap_contact></account>");
    EXPECT_TRUE(options.specialAccount.IsConfigured());
    EXPECT_EQ(ToUtf8(options.profile.GetPhone()), "ann");
    EXPECT_EQ(ToUtf8(options.profile.GetPassword()), "secret");
    EXPECT_EQ(ToUtf8(options.specialAccount.xcapContact.Get()), "https://x.example/");
    EXPECT_EQ(Slots({"AddUser", "RegisterUser"}).size(), 2u) << "registered with the number 0";
    EngineTableDouble::Instance().ClearCalls();
    PostReply(1149, "<account><name>Kavrin</name><username>ann</username></account>", 1);
    EXPECT_TRUE(Slots({"AddUser", "RegisterUser"}).empty()) << "not registered with the number 1";

    PostReply(1150,
              "<services><mails><service><flag>1</flag><service_name>Mail</service_name></service></mails>"
              "<instant_messangers><service><flag>1</flag><service_name>Chat</service_name></service>"
              "</instant_messangers></services>");
    EXPECT_EQ(options.profile.mails.GetCount(), 1u);
    EXPECT_EQ(options.profile.instantMessengers.GetCount(), 1u);
    // The window is still open at this point, so the saving was not left to the exit.
    EXPECT_NE(ReadSettingsFile("Config.xml").find("Chat"), std::string::npos) << "saved at once";

    PostReply(1151, "<countries><country><id>49</id><iso>DE</iso><name>Germany</name></country>"
                    "<country><id>33</id><iso>FR</iso><name>France</name></country></countries>");
    EXPECT_EQ(phone->GetCountries().GetCount(), 2u);
    // A list that was appended would now count three countries instead of one.
    PostReply(1151, "<countries><country><id>1</id><iso>US</iso></country></countries>");
    EXPECT_EQ(phone->GetCountries().GetCount(), 1u) << "replaced";
    EXPECT_EQ(ReadSettingsFile("Config.xml").find("Germany"), std::string::npos) << "never saved";
}

TEST_F(Operations, TheDefaultAccountIsStoredAndSaved)
{
    Open();
    main->SetDefaultAccount("alice");
    EXPECT_EQ(ToUtf8(phone->GetOptions().profile.GetAccount()), "alice");
    // The file is read while the window is open, so the new default must be written by the call
    // itself.
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<account>alice</account>"), std::string::npos);
}

TEST_F(Operations, TheStatusShowsWhatTheChosenStateMeansNow)
{
    // `stored` is the state the profile keeps, and `shown` is what the user sees. In the first row
    // the command chooses Online and Online is stored, but a call is current, so both the text and
    // the published status say "On the phone". The order of `slots` matters, as the calls are
    // compared as a sequence.
    struct Case {
        const char* name;
        ContactState before;
        bool inCall;
        int command;  // a status menu command, or 0 for RefreshStatus without force
        ContactState stored;
        const char* shown;  // the status text; null: left as it was
        Texts slots;
    } cases[] = {
        {"online during a call", kStateAway, true, 1020, kStateOnline, "On the phone",
         {"PublishStatus(900, 1, On the phone, 600)"}},
        // Unregistering ends the publication first; the shown state is published (ended) after it.
        {"offline", kStateOnline, false, 1018, kStateOffline, "Offline",
         {"StopPresencePublication(900)", "UnregisterUser(900)", "StopPresencePublication(900)"}},
        // Busy is published once the registration succeeds.
        {"offline to busy", kStateOffline, false, 1022, kStateBusy, "Busy", {"RegisterUser(900)"}},
        {"the same state again", kStateBusy, false, 1022, kStateBusy, nullptr, {}},
        {"a refresh without change", kStateBusy, false, 0, kStateBusy, nullptr, {}},
        {"online while away", kStateAway, false, 1020, kStateOnline, "Online",
         {"PublishStatus(900, 1, Online, 600)"}},
        {"be right back", kStateOnline, false, 1025, kStateBeRightBack, "Be right back",
         {"PublishStatus(900, 1, Be right back, 600)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        CProfile& profile = phone->GetOptions().profile;
        // The state before is set on the profile directly, so no command handler runs and nothing
        // is published yet.
        profile.SetPresence(c.before);
        CAccount& alice = *phone->GetOptions().accounts.Item(0);
        // Publishing and unregistering need a registered account, and the rows expect both.
        alice.SetState(kAccountRegistered);
        auto* bob = new CContact;
        bob->phone = "bob";
        phone->GetContacts().Add(bob);
        // Bob's Busy is a marker: it must survive every change except going offline, which sets
        // him to Offline.
        bob->SetPresence(kStateBusy);
        if (c.inCall)
            phone->SetCurrentCall(LineCall("555"));
        CWindow* status = main->GetSkin()->FindChild("Show.Status");
        // The marker text tells a status that was rewritten from one left alone, which reading the
        // state could not show.
        status->SetText("unchanged");
        // Cleared after all the preparation, so that only the calls caused by the row's own
        // command are compared.
        EngineTableDouble::Instance().ClearCalls();
        if (c.command)
            Click(c.command);
        else
            main->RefreshStatus(false);
        EXPECT_EQ(profile.GetState(), c.stored);
        EXPECT_EQ(bob->GetState(), c.stored == kStateOffline ? kStateOffline : kStateBusy) << "presences reset";
        EXPECT_EQ(ToUtf8(status->GetText()), c.shown ? c.shown : "unchanged");
        EXPECT_EQ(Slots({"PublishStatus", "StopPresencePublication", "RegisterUser", "UnregisterUser"}), c.slots);
        // The file is checked only when the state changed. The rows that keep Busy are not
        // expected to save anything.
        if (c.stored != c.before)
            EXPECT_NE(ReadSettingsFile("Config.xml").find("<state>" + std::to_string(c.stored) + "</state>"),
                      std::string::npos);
        // The row leaves no current call behind for the Reopen of the next one.
        phone->SetCurrentCall(nullptr);
    }
}

TEST_F(Operations, TheTrayPictureFollowsTheServiceAccount)
{
    // The service account's state decides first: unregistered gives the disconnected picture even
    // though the shown state is Online. Only with a registered account does the shown state
    // choose, so Busy gives "Icon.Tray.Busy.png".
    struct Case {
        long service;
        ContactState shown;
        const char* picture;
    } cases[] = {
        {kAccountUnregistered, kStateOnline, "Icon.Tray.Disconnected.png"},
        {kAccountRegistering, kStateBusy, "Icon.Tray.Connecting.png"},
        {kAccountWaitingForNetwork, kStateBusy, "Icon.Tray.Connecting.png"},
        {kAccountRegistered, kStateBusy, "Icon.Tray.Busy.png"},
        {kAccountRegistered, kStateOnThePhone, "Icon.Tray.Phone.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(TrayIconNameFor(c.service, c.shown)), c.picture) << c.service << " " << c.shown;

    // The window puts its icon up on a desktop, given a valid application icon.
    CTrayList trays;
    SetDesktopKindForTest(kDesktopGnome);
    Open();
    EXPECT_EQ(FindTrayIcon(main), nullptr) << "no application icon";
    // Open has just been shown to give a window without a tray icon, so the window is built again
    // by hand over the same model, this time with an icon from the skin.
    delete main;
    main = new CPhoneWin(CSkin::CreateWindow("Dialog.Phone"), phone.get(),
                         LoadSkinIcon(CSkin::GetCurrent(), "Icon.Tray.Online.png"));
    // The desktop kind is a setting outside the fixture. It is set back before the assertion,
    // because a failing assertion leaves the test at once.
    SetDesktopKindForTest(kDesktopNone);
    ASSERT_NE(FindTrayIcon(main), nullptr);
    EXPECT_EQ(trays.Elements().size(), 1u);
    CSpecialAcc& service = phone->GetOptions().specialAccount;
    for (const Case& c : cases) {
        // SetStatus works out the picture from both states, so the service state has to be in
        // place first. Busy comes three times running with different service states, so the
        // picture must be chosen anew even when the status repeats.
        service.SetState(c.service);
        main->SetStatus(c.shown, true);
        EXPECT_EQ(ToUtf8(main->GetTrayIconName()), c.picture);
    }
    // A picture the skin lacks leaves the icon as it was.
    service.SetState(kAccountRegistered);
    // The last row left "Icon.Tray.Phone.png", and that name has to remain.
    main->SetStatus(kStateOutToLunch, true);
    EXPECT_EQ(ToUtf8(main->GetTrayIconName()), "Icon.Tray.Phone.png");
    // The window takes its icon with it.
    delete main;
    main = nullptr;
    EXPECT_TRUE(trays.Elements().empty());
}

TEST_F(Operations, AProfilePictureThatIsNoImageShowsTheDefaultPicture)
{
    Open();
    std::string notAnImage = (settings / "avatar.png").string();
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the window reads it.
    std::ofstream(notAnImage) << "no picture here";
    phone->GetOptions().profile.avatar = wxString::FromUTF8(notAnImage.c_str());
    // The cast gives null both for a missing element and for one of another type, so the assertion
    // below covers the two.
    auto* avatar = dynamic_cast<CBitmap*>(main->GetSkin()->FindChild("Profile.Avatar"));
    ASSERT_NE(avatar, nullptr);
    main->RefreshAvatars();
    EXPECT_TRUE(avatar->GetBitmap().IsOk()) << "the default picture";
}

}  // namespace
