// The contact model: Contacts.xml, services, resource-lists entries, names, sorts, idents, chat
// history files and the presence links of a contact.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/mstream.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "bindings/peer.h"
#include "bindings/peer_control.h"
#include "bindings/subs_control.h"
#include "bindings/user_control.h"
#include "contact_host_double.h"
#include "engine_table_double.h"
#include "foundation/contacts.h"
#include "foundation/localisation.h"
#include "foundation/options.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

class Contacts : public SettingsWithEngineDouble {
protected:
    std::string path() const { return dir.File("Contacts.xml"); }

    // Stands in for the application around the contacts: tests preset its avatar, answer and own
    // profile, and read window events and questions from seen in the order they came.
    RecordingContactHost host;
};

// The service passes to the list, so callers do not delete the returned pointer. They use it to
// set further fields or to check that a reload kept the same record.
CService* AddService(CServices& list, const char* name, const char* login = "", const char* secret = "")
{
    auto* service = new CService;
    service->name = name;
    service->login = login;
    service->secret = secret;
    list.Add(service);
    return service;
}

// The names of the element children of `element`, in order.
std::vector<std::string> ChildNames(wxXmlNode* element)
{
    std::vector<std::string> names;
    // A null element gives an empty list. Text nodes are skipped, so the line breaks and
    // indentation of a saved file do not show up as names.
    for (wxXmlNode* node = element ? element->GetChildren() : nullptr; node; node = node->GetNext())
        if (node->GetType() == wxXML_ELEMENT_NODE)
            names.push_back(ToUtf8(node->GetName()));
    return names;
}

std::string TextOf(wxXmlNode* parent, const char* name)
{
    wxXmlNode* child = CPropertyBag::FindChild(parent, name);
    // The marker tells a missing key from one that is present but empty, which yields an empty
    // string.
    return child ? ToUtf8(child->GetNodeContent()) : "(absent)";
}

TEST_F(Contacts, AnAddressOnlyFileLoadsAsContactsAndSavesBackAsContact)
{
    WriteText(path(), "<contacts><address><ident>5</ident><phone>100</phone><display>Old</display></address>"
                      "<note>ignored</note><address><ident>6</ident><phone>101</phone></address></contacts>");
    CContacts contacts;
    contacts.ExchangeFile(path(), CContacts::kRootName, false);
    ASSERT_EQ(contacts.GetCount(), 2u);
    EXPECT_EQ(contacts.Item(0)->GetDisplayName(), "Old");
    EXPECT_EQ(contacts.Item(1)->GetPhone(), "101");
    EXPECT_EQ(contacts.GetLoadCounter(), 1u);

    contacts.ExchangeFile(path(), CContacts::kRootName, true, true);
    CxmlDocument saved;
    ASSERT_TRUE(saved.Load(FromUtf8(path())));
    EXPECT_EQ(ChildNames(saved.GetRoot()), (std::vector<std::string>{"contact", "contact"}));

    // A new contact already draws an ident when it is made, so reading 5 and 6 again shows that
    // the stored values replace the drawn ones and survive the change of element name.
    CContacts reread;
    reread.ExchangeFile(path(), CContacts::kRootName, false);
    ASSERT_EQ(reread.GetCount(), 2u);
    EXPECT_EQ(reread.Item(0)->ident.Get(), 5);
    EXPECT_EQ(reread.Item(1)->ident.Get(), 6);
}

// Position in the list goes by element name before place in the file. The address stands first in
// the text, yet its phone "old" ends up at index 1, behind the "new" of the contact element.
TEST_F(Contacts, ContactElementsComeBeforeOlderAddressElements)
{
    WriteText(path(),
              "<contacts><address><phone>old</phone></address><contact><phone>new</phone></contact></contacts>");
    CContacts contacts;
    contacts.ExchangeFile(path(), CContacts::kRootName, false);
    ASSERT_EQ(contacts.GetCount(), 2u);
    EXPECT_EQ(contacts.Item(0)->GetPhone(), "new");
    EXPECT_EQ(contacts.Item(1)->GetPhone(), "old");
}

TEST_F(Contacts, SavedKeysFollowTheFileOrderAndServicesLeaveOutEmptyKeys)
{
    CContacts contacts;
    auto* ann = new CContact;
    ann->phone = "555";
    ann->firstName = "Ann";
    CService* skype = AddService(ann->instantMessengers, "Skype");
    CService* mail = AddService(ann->mails, "Mail", "ann", "hunter2");
    mail->maxInvites = 3;
    contacts.Add(ann);
    contacts.ExchangeFile(path(), CContacts::kRootName, true, true);

    CxmlDocument saved;
    ASSERT_TRUE(saved.Load(FromUtf8(path())));
    wxXmlNode* contact = CPropertyBag::FindChild(saved.GetRoot(), "contact");
    // The contact writes its keys even when they are empty: just phone and first_name were set
    // here, and social_networks holds no service. The spelling instant_messangers is the stored
    // key, which the reading tests below use too, so it has to stay letter for letter.
    EXPECT_EQ(ChildNames(contact),
              (std::vector<std::string>{"ident", "phone", "display", "avatar", "first_name", "last_name",
                                        "middle_name", "country", "city", "account", "home_phone", "work_phone",
                                        "cell_phone", "fax_number", "mails", "social_networks",
                                        "instant_messangers", "window_chat", "window_history"}));
    wxXmlNode* skypeElement =
        CPropertyBag::FindChild(CPropertyBag::FindChild(contact, "instant_messangers"), "service");
    // A false flag is still written, while empty text and zero numbers are left out. The Mail
    // service below therefore gains three keys: login, secret and max_invites with its 3.
    EXPECT_EQ(ChildNames(skypeElement), (std::vector<std::string>{"flag", "service_name"}))
        << "no login, no secret, no zero numbers";
    wxXmlNode* mailElement = CPropertyBag::FindChild(CPropertyBag::FindChild(contact, "mails"), "service");
    EXPECT_EQ(ChildNames(mailElement),
              (std::vector<std::string>{"flag", "service_name", "service_login", "service_secret", "max_invites"}));

    // The search covers the raw text of the whole file, so the plain secret would be found under
    // whichever key it was written.
    std::string file = ReadFile(path());
    EXPECT_EQ(file.find("hunter2"), std::string::npos) << "the secret is stored encrypted";
    std::string stored = TextOf(mailElement, "service_secret");
    // Decrypting the stored text, instead of comparing it with a fixed one, keeps the test
    // independent of the exact encrypted form.
    EXPECT_EQ(ToUtf8(DecryptPassword(FromUtf8(stored))), "hunter2");

    CContacts reread;
    reread.ExchangeFile(path(), CContacts::kRootName, false);
    ASSERT_EQ(reread.GetCount(), 1u);
    CContact* back = reread.Item(0);
    ASSERT_EQ(back->instantMessengers.GetCount(), 1u);
    // Keys left out on saving read back as empty text and false, so skipping them loses nothing.
    EXPECT_EQ(back->instantMessengers.Item(0)->login.Get(), "");
    EXPECT_EQ(back->instantMessengers.Item(0)->secret.Get(), "");
    EXPECT_FALSE(back->instantMessengers.Item(0)->flag.Get());
    ASSERT_EQ(back->mails.GetCount(), 1u);
    EXPECT_EQ(back->mails.Item(0)->secret.Get(), "hunter2");
    EXPECT_EQ(back->mails.Item(0)->maxInvites.Get(), 3);
    (void)skype;
}

TEST_F(Contacts, ResourceListsEntryCarriesThePersonWithThePlainSecret)
{
    // The domain is state outside the person and ends up behind the @ of the uri. It is set back
    // right after the write, so that later tests find the default again.
    SetServiceDomain("example.org");
    CPerson person;
    person.ident = 0x1234ABCD;
    person.phone = "555";
    person.firstName = "Ann";
    person.lastName = "Lee";
    AddService(person.instantMessengers, "Skype", "ann", "hunter2");

    CxmlDocument document;
    CPropertyNode list(document, "list");
    CPropertyNode entry(list.GetElement(), "entry", true);
    person.ExchangeXcapEntry(entry, true);
    SetServiceDomain(kDefaultServiceDomain);
    wxXmlNode* element = entry.GetElement();
    // The same ident appears in two forms: as hexadecimal digits in the uri, 1234ABCD, and as the
    // decimal number 305441741 in the ident key.
    EXPECT_EQ(ToUtf8(element->GetAttribute("uri")), "1234ABCD@example.org");
    EXPECT_EQ(TextOf(element, "display-name"), "Ann Lee") << "the display name, not the empty display key";
    wxXmlNode* keys = CPropertyBag::FindChild(element, "kavrin:contact");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(TextOf(keys, "ident"), std::to_string(0x1234ABCD));
    wxXmlNode* service = CPropertyBag::FindChild(CPropertyBag::FindChild(keys, "instant_messangers"), "service");
    EXPECT_EQ(TextOf(service, "service_secret"), "hunter2") << "plain, as the servers expect";

    CPerson back;
    back.ExchangeXcapEntry(entry, false);
    EXPECT_EQ(back.ident.Get(), 0x1234ABCD);
    EXPECT_EQ(back.GetDisplay(), "") << "the entry's display key overrides its display-name";
    ASSERT_EQ(back.instantMessengers.GetCount(), 1u);
    EXPECT_EQ(back.instantMessengers.Item(0)->secret.Get(), "hunter2");

    // An entry from another program: a display name and no keys of ours.
    wxXmlNode* foreign = new wxXmlNode(wxXML_ELEMENT_NODE, "entry");
    // A node made with a parent attaches itself to it, so deleting foreign at the end also frees
    // the name and text nodes, for which no owner is kept.
    wxXmlNode* name = new wxXmlNode(foreign, wxXML_ELEMENT_NODE, "display-name");
    new wxXmlNode(name, wxXML_TEXT_NODE, "", "Bob");
    CPropertyNode foreignBag(foreign);
    CPerson bob;
    bob.ExchangeXcapEntry(foreignBag, false);
    EXPECT_EQ(bob.GetDisplay(), "Bob");
    delete foreign;
}

// Services are matched by name without regard to case, so SKYPE in the file finds the Skype
// record. That element has no login or secret; overwriting the record with it as a whole would
// wipe "ann" and "pw". Jabber matches nothing and is therefore read as a new service, login
// included.
TEST_F(Contacts, AReloadKeepsKnownCredentialsAndDropsVanishedServices)
{
    CPerson person;
    CService* kept = AddService(person.instantMessengers, "Skype", "ann", "pw");
    kept->flag = true;
    kept->priority = 4;
    AddService(person.instantMessengers, "ICQ", "ann2");

    WriteText(path(), "<person><instant_messangers>"
                      "<service><service_name>SKYPE</service_name><service_type>im</service_type>"
                      "<service_logo>bG9nbw==</service_logo></service>"
                      "<service><service_name>Jabber</service_name><service_login>new</service_login></service>"
                      "</instant_messangers></person>");
    person.ExchangeFile(path(), "person", false);
    CServices& list = person.instantMessengers;
    ASSERT_EQ(list.GetCount(), 2u);
    // Compares pointers, not contents: code that holds a service across a reload still points at a
    // live record when its name is in the new data.
    EXPECT_EQ(list.Item(0), kept) << "the known service stays the same record";
    EXPECT_EQ(kept->name.Get(), "SKYPE") << "name, type and logo come from the new data";
    EXPECT_EQ(kept->type.Get(), "im");
    EXPECT_EQ(kept->logo.Get(), "bG9nbw==");
    EXPECT_EQ(kept->login.Get(), "ann") << "its credentials, flag and numbers stay";
    EXPECT_EQ(kept->secret.Get(), "pw");
    EXPECT_TRUE(kept->flag.Get());
    EXPECT_EQ(kept->priority.Get(), 4);
    EXPECT_EQ(list.Item(1)->name.Get(), "Jabber");
    EXPECT_EQ(list.Item(1)->login.Get(), "new");
    // FindService returns the index of the match, or -1 when no name fits.
    EXPECT_EQ(list.FindService("icq"), -1) << "the vanished service is gone";
    EXPECT_EQ(list.FindService("skype"), 0);

    // A missing services element is not taken as "unchanged": the stored credentials of Skype and
    // Jabber go with their records.
    WriteText(path(), "<person/>");
    person.ExchangeFile(path(), "person", false);
    EXPECT_EQ(list.GetCount(), 0u) << "no services element: an empty list";
}

TEST_F(Contacts, DisplayNames)
{
    struct Row {
        const char* display;
        const char* first;
        const char* middle;
        const char* last;
        const char* phone;
        // The name falls back in steps: the display key, then the name parts, then the phone. The
        // first row gives "Ann Lee", the second "555", and with nothing set the result is empty.
        // Empty parts leave no extra spaces.
        const char* name;
        // Built from the display key itself, not from the name with its fallbacks. The first row
        // therefore gives " (555)" with a leading space, although its name is "Ann Lee". Without a
        // phone the bracketed part is dropped altogether.
        const char* withPhone;
    } rows[] = {
        {"", "Ann", "", "Lee", "555", "Ann Lee", " (555)"},
        {"", "", "", "", "555", "555", " (555)"},
        {"Boss", "Ann", "Q", "Lee", "555", "Boss", "Boss (555)"},
        {"", "", "Q", "", "", "Q", ""},
        {"Ann", "", "", "", "", "Ann", "Ann"},
        {"", "", "", "", "", "", ""},
    };
    for (const Row& row : rows) {
        CPerson person;
        person.display = row.display;
        person.firstName = row.first;
        person.middleName = row.middle;
        person.lastName = row.last;
        person.phone = row.phone;
        EXPECT_EQ(ToUtf8(person.GetDisplayName()), row.name) << row.display << "/" << row.first;
        EXPECT_EQ(ToUtf8(person.GetDisplayWithPhone()), row.withPhone) << row.display << "/" << row.phone;
    }
    CPerson ann;
    ann.firstName = "Ann";
    ann.middleName = "Q";
    ann.lastName = "Lee";
    EXPECT_EQ(ann.GetFullName(), "Ann Q Lee");
}

TEST_F(Contacts, FilterMatchesTheNameAndEveryNumberIgnoringCase)
{
    CPerson person;
    person.firstName = "Ann";
    person.lastName = "Lee";
    person.phone = "sip:Ann@Example.org";
    person.workPhone = "+44 20";
    person.faxNumber = "999";
    // The filter is one piece of text to be found as it stands, not a set of words: "ann lee"
    // matches and "lee ann" does not. Numbers are compared as typed, so "44 2" is found across the
    // space in "+44 20". An empty filter matches.
    struct Row {
        const char* filter;
        bool matches;
    } rows[] = {
        {"", true},         {"ann lee", true}, {"EXAMPLE", true}, {"44 2", true},
        {"999", true},      {"lee ann", false}, {"777", false},   {"city", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(person.Matches(row.filter), row.matches) << row.filter;
    // The same filter failed in the table above, so the match now can come from the cell phone
    // alone.
    person.cellPhone = "777";
    EXPECT_TRUE(person.Matches("777"));
}

CContact* MakeContact(CContacts& list, const char* display, ContactState state)
{
    auto* contact = new CContact;
    contact->display = display;
    contact->SetPresence(state);
    list.Add(contact);
    return contact;
}

// Gives each contact as name and state number, such as "Bob:3" for away. Offline is 0, invisible
// 1, online 2, away 3 and busy 4, so one comparison shows the order and the states it rests on.
std::vector<std::string> Order(const CContacts& list)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < list.GetCount(); ++i)
        names.push_back(ToUtf8(list.Item(i)->GetDisplay()) + ":" + std::to_string(list.Item(i)->GetState()));
    return names;
}

TEST_F(Contacts, SortsIgnoreAsciiCase)
{
    CContacts list;
    MakeContact(list, "carol", kStateOffline);
    MakeContact(list, "Bob", kStateAway);
    MakeContact(list, "alice", kStateOffline);
    MakeContact(list, "Dave", kStateInvisible);
    MakeContact(list, "ALICE", kStateBusy);

    // No sort has been chosen yet, so this shows the default order. Invisible Dave stands ahead of
    // alice, who is offline, and the two offline contacts, equal in state, go by name.
    list.Resort();
    EXPECT_EQ(Order(list), (std::vector<std::string>{"ALICE:4", "Bob:3", "Dave:1", "alice:0", "carol:0"}))
        << "online first by default; invisible counts as not offline";
    list.Sort();
    EXPECT_EQ(Order(list), (std::vector<std::string>{"ALICE:4", "alice:0", "Bob:3", "carol:0", "Dave:1"}))
        << "by name; equal names the higher state first";
    // Index 3 is carol after the sort by name. Coming online would move her ahead of alice in the
    // order by status, so the unchanged order shows that Resort still sorts by name.
    list.Item(3)->SetPresence(kStateOnline);
    list.Resort();
    EXPECT_EQ(Order(list), (std::vector<std::string>{"ALICE:4", "alice:0", "Bob:3", "carol:2", "Dave:1"}))
        << "a resort keeps the order chosen last";
    list.SortByStatus();
    EXPECT_EQ(Order(list), (std::vector<std::string>{"ALICE:4", "Bob:3", "carol:2", "Dave:1", "alice:0"}));
}

// The ident is written as eight upper-case hexadecimal digits, padded with zeros, and the history
// file takes its name from them: 255 becomes 000000FF. Two contacts with one ident would thus
// share one history, which is why new idents must not repeat.
TEST_F(Contacts, IdentsNameTheHistoryFileAndNeverRepeat)
{
    CPerson person;
    person.ident = 255;
    EXPECT_EQ(person.GetIdentHex(), "000000FF");
    std::string file = ToUtf8(person.GetHistoryFile());
    EXPECT_EQ(file, (dir.Path() / ".KavrinQuorvel" / "History" / "000000FF.khf").string());
    person.ident = 0xFEDCBA98;
    EXPECT_EQ(person.GetIdentHex(), "FEDCBA98");

    CContact first;
    CContact second;
    EXPECT_LT(first.ident.Get(), second.ident.Get()) << "two contacts made within one second differ";

    // Below the futures of other tests, which one process may run before this one.
    long future = static_cast<long>(std::time(nullptr)) + 50000;
    WriteText(path(), "<contacts><contact><ident>" + std::to_string(future) + "</ident></contact></contacts>");
    CContacts list;
    list.ExchangeFile(path(), CContacts::kRootName, false);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Item(0)->ident.Get(), future);
    // Loading has to raise the value from which new idents are drawn. Otherwise a contact made
    // once the clock reached the loaded ident could be given the same one.
    CContact later;
    EXPECT_GT(later.ident.Get(), future);
}

// The first ident equals LONG_MAX where long has 64 bits, so counting on from it would overflow.
// It is kept as loaded, as its contact is, but new contacts must still get rising idents above the
// current time. The child answers through its exit code, 0 when the conditions hold, because a
// failed expectation inside it would not count in the parent.
TEST_F(Contacts, IdentsLoadedFromOutsideNeverMakeNewOnesOverflow)
{
    // In a child process: the raised counter would stay raised for the tests after this one.
    EXPECT_EXIT(
        {
            CContacts list;
            CxmlDocument document;
            const char* text = "<contacts><contact><ident>9223372036854775807</ident></contact>"
                               "<contact><ident>-5</ident></contact></contacts>";
            document.LoadBytes(text, std::strlen(text));
            list.ExchangeRoot(document, CContacts::kRootName, false);
            CContact first;
            CContact second;
            bool sound = list.GetCount() == 2 && list.Item(0)->ident.Get() == LONG_MAX &&
                         first.ident.Get() > static_cast<long>(std::time(nullptr)) &&
                         second.ident.Get() > first.ident.Get() && first.ident.Get() != LONG_MAX;
            std::exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Contacts, ANewContactTakesARandomAvatarAndLinksNothing)
{
    // Has to be set before the contact is made, since the constructor takes the avatar from the
    // host.
    host.avatar = "Avatar7.png";
    CContact contact;
    EXPECT_EQ(contact.avatar.Get(), "Avatar7.png");
    EXPECT_EQ(contact.GetState(), kStateOffline);
    EXPECT_EQ(contact.GetPeer(), nullptr);
    EXPECT_EQ(contact.GetPeerControl(), nullptr);
    EXPECT_EQ(contact.GetSubscription(), nullptr);
    EXPECT_EQ(contact.GetChatDialog(), nullptr);
}

// An account whose engine account is a user control over handle 11 of the stand-in engine.
struct WatchingAccount {
    // Handle 11 comes back as the first argument of the AddContact calls below, which shows that a
    // watch went through this account. The control is given up with Release, not deleted.
    WatchingAccount(const char* name)
    {
        account.name = name;
        account.SetUserControl(control);
    }
    ~WatchingAccount() { control->Release(); }
    CUserControl* control = new CUserControl(11, nullptr);
    CAccount account;
};

TEST_F(Contacts, SubscribeWatchesThePhoneThroughTheAccount)
{
    WatchingAccount work("Work");
    CContact contact;
    contact.phone = "555";
    contact.Subscribe(&work.account);
    EXPECT_EQ(Slots(), std::vector<std::string>{"AddContact(11, 555, 1800, -1)"});
    ASSERT_NE(contact.GetPeer(), nullptr);
    ASSERT_NE(contact.GetPeerControl(), nullptr);
    EXPECT_EQ(static_cast<CPeerControl*>(contact.GetPeerControl())->GetHandler(), contact.GetPeer());

    EngineTableDouble::Instance().ClearCalls();
    contact.Subscribe(&work.account);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"RemoveContact(700)", "AddContact(11, 555, 1800, -1)"}))
        << "a new watch ends the old one first";

    // Each row takes away one of the three things a watch needs. The old watch must end all the
    // same, and no AddContact may follow, or the contact would go on watching a number or account
    // it no longer has.
    struct Row {
        const char* name;
        const char* phone;
        bool withAccount;
        bool withControl;
    } rows[] = {
        {"no account", "555", false, true},
        {"no engine account", "555", true, false},
        {"no phone", "", true, true},
    };
    // The handle of the watch now running. Each pass ends with a complete Subscribe, which makes
    // the next one, so the three rows remove 701, 702 and 703.
    int watched = 701;
    for (const Row& row : rows) {
        EngineTableDouble::Instance().ClearCalls();
        work.account.SetUserControl(row.withControl ? work.control : nullptr);
        contact.phone = row.phone;
        contact.Subscribe(row.withAccount ? &work.account : nullptr);
        EXPECT_EQ(Slots(), std::vector<std::string>{"RemoveContact(" + std::to_string(watched++) + ")"})
            << "the old watch ends: " << row.name;
        EXPECT_EQ(contact.GetPeer(), nullptr) << row.name;
        EXPECT_EQ(contact.GetPeerControl(), nullptr) << row.name;
        // Restores what the row took away and watches again, so that the next row has a watch to
        // end.
        work.account.SetUserControl(work.control);
        contact.phone = "555";
        contact.Subscribe(&work.account);
    }
}

TEST_F(Contacts, SubscribeAllUsesEachContactsOwnAccountAndSkipsPendingRequests)
{
    WatchingAccount work("Work");
    COptions options;
    auto* stored = new CAccount;
    stored->name = "Work";
    stored->SetUserControl(work.control);
    options.accounts.Add(stored);
    auto* other = new CAccount;
    other->name = "Home";
    options.accounts.Add(other);
    // Names a usable account, so that a fallback to it would show up as a second AddContact, for
    // phone 2.
    options.profile.account = "Work";

    CContacts list;
    for (const char* phone : {"1", "2", "3", "4"}) {
        auto* contact = new CContact;
        contact->phone = phone;
        list.Add(contact);
    }
    // Differs from the stored "Work" in case and must still find it. It is the one contact of the
    // four that gets watched.
    list.Item(0)->account = "WORK";
    list.Item(1)->account = "Nowhere";  // no fallback to the profile's account
    list.Item(2)->account = "Work";
    // This contact has a phone and a usable account, so the pending request alone keeps it from
    // being watched.
    list.Item(2)->SetSubscription(new CSubsControl(81));
    list.Item(3)->account = "Home";  // no engine account
    list.SubscribeAll(options);
    EXPECT_EQ(Slots({"AddContact"}), std::vector<std::string>{"AddContact(11, 1, 1800, -1)"});
    EXPECT_NE(list.Item(0)->GetPeer(), nullptr);
    EXPECT_EQ(list.Item(1)->GetPeer(), nullptr);
    EXPECT_EQ(list.Item(2)->GetPeer(), nullptr);
    list.Clear();  // before the accounts go
}

TEST_F(Contacts, ResetPresenceRefusesTheRequestGoesOfflineAndEndsTheWatch)
{
    WatchingAccount work("Work");
    RecordingChatWindow chat(host);
    CContact contact;
    contact.phone = "555";
    contact.Subscribe(&work.account);
    // Comes before the chat window is linked, so that seen holds just the event from
    // ResetPresence: phone 555 with state 0, offline.
    contact.SetPresence(kStateBusy);
    contact.SetSubscription(new CSubsControl(81));
    contact.SetChatDialog(&chat);
    EngineTableDouble::Instance().ClearCalls();

    contact.ResetPresence();
    // Releasing an unanswered request makes this same EndServerSubscription call, as the tests
    // below show. Here the call must appear once, from the refusal, and not again from the
    // release.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"EndServerSubscription(81, 1, (null))", "RemoveContact(700)"}))
        << "the refused request's release calls nothing more";
    EXPECT_EQ(host.seen, std::vector<std::string>{"chat presence 555 0"});
    EXPECT_EQ(contact.GetState(), kStateOffline);
    EXPECT_EQ(contact.GetSubscription(), nullptr);
    EXPECT_EQ(contact.GetPeer(), nullptr);
    EXPECT_EQ(contact.GetPeerControl(), nullptr);
    // Unlinks the window first, because the destructor of a contact detaches and closes a window
    // it still holds.
    contact.SetChatDialog(nullptr);
}

TEST_F(Contacts, AnswerSubscriptionAcceptsFromOnlineUpWithTheStatesName)
{
    CProfile own;
    own.phone = "me";
    own.SetPresence(kStateAway);
    // The chat window is told about this profile and not about the contact: "me" with state 3,
    // away, in each row, whatever state was given as the answer.
    host.own = &own;
    RecordingChatWindow chat(host);
    struct Row {
        // The second argument of the engine call turns from 0 to 1 at kStateOnline. Invisible
        // stays below that line and refuses, although the sorts count it as not offline.
        ContactState state;
        const char* accepted;
    } rows[] = {
        {kStateOffline, "SubscriptionAccept(81, 0, Offline)"},
        {kStateInvisible, "SubscriptionAccept(81, 0, Invisible)"},
        {kStateOnline, "SubscriptionAccept(81, 1, Online)"},
        {kStateBeRightBack, "SubscriptionAccept(81, 1, Be right back)"},
    };
    for (const Row& row : rows) {
        CContact contact;
        contact.SetSubscription(new CSubsControl(81));
        contact.SetChatDialog(&chat);
        EngineTableDouble::Instance().ClearCalls();
        host.seen.clear();
        contact.AnswerSubscription(row.state);
        EXPECT_EQ(Slots({"SubscriptionAccept"}), std::vector<std::string>{row.accepted});
        EXPECT_EQ(host.seen, std::vector<std::string>{"chat presence me 3"}) << "the user's own presence";
        contact.SetChatDialog(nullptr);
    }
    CContact none;
    EngineTableDouble::Instance().ClearCalls();
    none.AnswerSubscription(kStateOnline);
    EXPECT_TRUE(Slots().empty()) << "no request, nothing to answer";
}

TEST_F(Contacts, SetSubscriptionReplacesTheRequestAndRefreshesAnOfflineWatch)
{
    WatchingAccount work("Work");
    CContact contact;
    contact.phone = "555";
    contact.Subscribe(&work.account);
    auto* first = new CSubsControl(81);
    EngineTableDouble::Instance().ClearCalls();
    contact.SetSubscription(first);
    // Setting the request already held must not release it, or the contact would keep a pointer to
    // an ended request. The watch is refreshed again all the same, because the contact is still
    // offline.
    contact.SetSubscription(first);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"RefreshContact(700)", "RefreshContact(700)"}))
        << "the same request is kept, not released";
    EngineTableDouble::Instance().ClearCalls();
    // Going online removes the reason for a refresh, so the next log shows just the end of request
    // 81.
    contact.SetPresence(kStateOnline);
    contact.SetSubscription(new CSubsControl(82));
    EXPECT_EQ(Slots(), std::vector<std::string>{"EndServerSubscription(81, 1, (null))"})
        << "the old request released; an online contact needs no refresh";
    EXPECT_EQ(static_cast<CSubsControl*>(contact.GetSubscription())->GetHandle(), 82u);
}

TEST_F(Contacts, DestructionDetachesAndClosesTheWindowsThenEndsTheLinks)
{
    WatchingAccount work("Work");
    RecordingChatWindow chat(host);
    RecordingHistoryWindow history(host);
    {
        // Lives in an inner scope so that its destructor runs while the account and both windows
        // still exist and can record what it does.
        CContact contact;
        contact.phone = "555";
        contact.Subscribe(&work.account);
        contact.SetSubscription(new CSubsControl(81));
        contact.SetChatDialog(&chat);
        contact.SetHistoryDialog(&history);
        // Comes last in the scope: subscribing and setting the request call the engine too, and
        // only the calls of the destructor are to be compared.
        EngineTableDouble::Instance().ClearCalls();
    }
    // Windows and engine write to separate logs, so these checks fix the order within each of
    // them: a window is detached or cleared before it is closed, and the request ends before the
    // watch.
    EXPECT_EQ(host.seen,
              (std::vector<std::string>{"chat detach", "chat close", "history clear", "history close"}));
    EXPECT_EQ(Slots(), (std::vector<std::string>{"EndServerSubscription(81, 1, (null))", "RemoveContact(700)"}));
}

// Skin files served from memory by name.
std::map<std::string, std::string> g_skinFiles;

// An unknown name gives null. The stream reads directly from the string in the map, so that entry
// must stay unchanged while the stream is in use.
std::unique_ptr<wxInputStream> OpenSkinFile(const wxString& name)
{
    auto found = g_skinFiles.find(ToUtf8(name));
    if (found == g_skinFiles.end())
        return nullptr;
    return std::make_unique<wxMemoryInputStream>(found->second.data(), found->second.size());
}

TEST_F(Contacts, ClearChatHistory)
{
    // Gives text to the two failure messages only. The question and its title have none here, so
    // the rows expect their keys, history_msg_clear and warning.
    g_skinFiles["language.strings.english.xml"] =
        "<literals used_language=\"english\"><texts><error_clear_history>Cannot clear</error_clear_history>"
        "<error>Error</error></texts></literals>";
    // Must be in place before LoadLanguage, which gets the strings above through it.
    SetSkinFileOpener(OpenSkinFile);
    ASSERT_TRUE(LoadLanguage("english"));

    enum class File { kNone, kFile, kStuck };
    struct Row {
        const char* name;
        File file;
        bool confirm;
        int answer;
        // True just when a history was really deleted: with no file the call returns false and
        // asks nothing, even though nothing is left afterwards.
        bool result;
        bool gone;
        std::vector<std::string> seen;
        // Null means that the log is not checked for the row, not that it must be empty. A failed
        // delete is shown in a box after a question, and goes to the log when nobody was asked.
        const char* logged;
    } rows[] = {
        {"no file", File::kNone, true, wxID_YES, false, true, {}, nullptr},
        {"confirmed", File::kFile, true, wxID_YES, true, true, {"ask history_msg_clear / warning / 2"}, nullptr},
        {"declined", File::kFile, true, wxID_NO, false, false, {"ask history_msg_clear / warning / 2"}, nullptr},
        {"unasked", File::kFile, false, wxID_NO, true, true, {}, nullptr},
        {"cannot delete, asked", File::kStuck, true, wxID_YES, false, false,
         {"ask history_msg_clear / warning / 2", "box Cannot clear / Error / 0"}, nullptr},
        {"cannot delete, unasked", File::kStuck, false, wxID_YES, false, false, {}, "0 Cannot clear"},
    };
    for (const Row& row : rows) {
        CContact contact;
        // Each row makes its own contact and so gets a new ident and a history path of its own.
        std::filesystem::path file = ToUtf8(contact.GetHistoryFile());
        if (row.file == File::kFile)
            WriteText(file.string(), "<p>hello</p>");
        if (row.file == File::kStuck)
            std::filesystem::create_directories(file / "inside");  // unlink refuses a folder
        host.seen.clear();
        // The "unasked" row presets wxID_NO and still expects the file to go, which shows that the
        // answer has no effect without a question.
        host.answer = row.answer;
        lines.clear();
        EXPECT_EQ(contact.ClearChatHistory(row.confirm, nullptr), row.result) << row.name;
        EXPECT_EQ(!std::filesystem::exists(file), row.gone) << row.name;
        EXPECT_EQ(host.seen, row.seen) << row.name;
        if (row.logged)
            EXPECT_EQ(lines, std::vector<std::string>{row.logged}) << row.name;
        // Removes what a declined or failed row left behind, including the folder that stood in
        // for a file.
        std::filesystem::remove_all(file);
    }
    SetSkinFileOpener(nullptr);
}

}  // namespace
