// The filtered contact list, its state panels, the account error rows with their countdown, the contact rows
// and the provider template rows.
#include <wx/image.h>
#include <wx/imagpng.h>

#include <vector>

#include "app/contact_list.h"
#include "app/entry_account.h"
#include "app/entry_account_error.h"
#include "contact_list_fixture.h"
#include "foundation/accounts_info.h"
#include "foundation/tag_map.h"

// The tests build a list on a window made from the fixture's skin, fill it from model data and
// compare the rows and panels that result. Contacts, accounts and their errors belong to the
// fixture's phone, so a test changes the model first and then fills again to see the effect. A
// contact fill comes before the account errors are added: the fill replaces the rows and picks the
// panel, and the errors are then put on top without touching that choice. Texts that depend on the
// moment, such as the retry countdown, are read after a draw, because drawing brings them up to
// date.
TEST_F(ListTest, ContactFillTable)
{
    CContactList list(root.get(), "Contact.List", "Contact.Drag");
    ASSERT_TRUE(list.GetList());

    // An empty book says so whatever the filter.
    for (const char* filter : {"", "ann"}) {
        // With no contacts at all, "ann" gives NoContact and not NotFound: the fill checks for an
        // empty book before it judges the filter.
        EXPECT_EQ(list.Fill(phone->GetContacts(), filter, "Contact.Normal", "Contact.Active"), 0u);
        EXPECT_TRUE(PanelShown("NoContact")) << filter;
        EXPECT_FALSE(PanelShown("NotFound"));
        EXPECT_FALSE(PanelShown("Found"));
    }

    AddContact("100", "Ann Lee", "work", kStateOnline);
    AddContact("200", "Bob Stone", "home", kStateOffline);
    AddContact("300", "Carl Ann", "work", kStateInvisible);
    AddContact("400", "Dora", "home", kStateBusy);
    AddContact("555 777", "Eve", "carrier", kStateAway);

    // The filter is tried on names and numbers first, and on account names only if that pass lists
    // nobody. "o" shows this: it finds Bob Stone and Dora by name, and although "work" also
    // contains an "o", 100 and 300 stay out. "stone" with online-only drops the offline Bob, then
    // finds no such account, so it ends in NotFound.
    struct Case {
        const char* name;
        const char* filter;
        bool onlineOnly;
        std::vector<std::string> rows;
        const char* panel;
    } cases[] = {
        {"everyone in the book's order", "", false, {"100", "200", "300", "400", "555 777"}, "Found"},
        {"a name in any case", "ANN", false, {"100", "300"}, "Found"},
        {"a number", "77", false, {"555 777"}, "Found"},
        {"online-only hides offline and invisible", "", true, {"100", "400", "555 777"}, "Found"},
        {"online-only with a name", "ann", true, {"100"}, "Found"},
        {"an account name lists its contacts", "hom", false, {"200", "400"}, "Found"},
        {"the account pass ignores online-only", "hom", true, {"200", "400"}, "Found"},
        {"no account pass once a name matched", "o", false, {"200", "400"}, "Found"},
        {"online-only leaving nobody takes the account pass", "carr", true, {"555 777"}, "Found"},
        {"nothing matches", "zzz", false, {}, "NotFound"},
        {"online-only and no match", "stone", true, {}, "NotFound"},
    };
    // One list serves all cases, so an exact match of the rows also proves that each fill removes
    // the rows of the fill before it.
    for (const Case& c : cases) {
        list.SetOnlineOnly(c.onlineOnly);
        EXPECT_EQ(list.Fill(phone->GetContacts(), c.filter, "Contact.Normal", "Contact.Active"), c.rows.size())
            << c.name;
        EXPECT_EQ(Rows(list.GetList()), c.rows) << c.name;
        // All three panels are checked each time, so a panel left visible from an earlier case
        // fails the test as surely as a missing one.
        for (const char* panel : {"Found", "NotFound", "NoContact"})
            EXPECT_EQ(PanelShown(panel), std::string(panel) == c.panel) << c.name << ": " << panel;
    }
}

TEST_F(ListTest, ErrorRowsStandAboveTheContactsServiceAccountFirst)
{
    COptions& options = phone->GetOptions();
    // The pointers stay in use after the accounts are added, because each case sets its errors
    // through them. The collection therefore has to hold these very objects and not copies.
    auto* first = new CAccount;
    first->SetName("first");
    auto* second = new CAccount;
    second->SetName("second");
    options.accounts.Add(first);
    options.accounts.Add(second);
    options.specialAccount.SetName("kavrin");

    CContactList list(root.get(), "Contact.List", "Contact.Drag");
    // In the expected rows a leading "!" marks an error row by its account name, and a plain
    // number is a contact. An error of 0 means the account is not failing and gets no row, so 0,
    // 0, 403 yields only "!second" above the contact.
    struct Case {
        const char* name;
        long service, first, second;
        bool book;
        std::vector<std::string> rows;
    } cases[] = {
        {"nothing failing", 0, 0, 0, true, {"100"}},
        {"all three", 503, 403, 408, true, {"!kavrin", "!first", "!second", "100"}},
        {"the second alone", 0, 0, 403, true, {"!second", "100"}},
        {"an empty book keeps its panel", 0, 403, 0, false, {"!first"}},
    };
    // The errors and the book are set anew for each case, since both outlive it. Adding errors
    // does not clear the list; the fill just before it removes the error rows of the previous
    // case.
    for (const Case& c : cases) {
        phone->GetContacts().Clear();
        if (c.book)
            AddContact("100", "Ann");
        options.specialAccount.SetRegistrationError(c.service);
        first->SetRegistrationError(c.first);
        second->SetRegistrationError(c.second);
        list.Fill(phone->GetContacts(), "", "Contact.Normal", "Contact.Active");
        CContactList::AddAccountErrors(list, options.specialAccount, options.accounts, "Account.Error.Normal",
                                       "Account.Error.Active");
        EXPECT_EQ(Rows(list.GetList()), c.rows) << c.name;
        EXPECT_EQ(PanelShown("NoContact"), !c.book) << c.name << ": the panels are decided before the errors";
    }

    // A skin without the row's dialog gets no error rows.
    list.Fill(phone->GetContacts(), "", "Contact.Normal", "Contact.Active");
    // The last case left the book empty and error 403 on the first account, so a row would be due
    // here. The count of 0 shows that it was dropped because its dialog is unknown.
    CContactList::AddAccountErrors(list, options.specialAccount, options.accounts, "No.Such.Row", "");
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(ListTest, ErrorRowTextsCarryTheirOwnAccountAndCountDownByTheClock)
{
    // A virtual clock: repaints happen at any rate, only the clock moves the count.
    auto now = CAccount::RetryClock::time_point() + std::chrono::hours(1);
    // The lambda holds a reference to the local time point, so moving that variable moves the
    // clock for every account at once.
    CAccount::SetRetryClock([&now] { return now; });
    // The clock is shared by all accounts and refers to a local variable, so it must not outlive
    // this test. A destructor resets it even when an ASSERT returns early, and being declared
    // after the time point it runs before that variable is gone.
    struct ClockReset {
        ~ClockReset() { CAccount::SetRetryClock(nullptr); }
    } reset;

    COptions& options = phone->GetOptions();
    auto* alice = new CAccount;
    alice->SetName("alice");
    options.accounts.Add(alice);
    options.specialAccount.SetName("kavrin");
    options.specialAccount.SetRegistrationError(503);
    // The retry times are set after the virtual clock is installed, because the remaining seconds
    // are measured on it.
    options.specialAccount.SetRetrySeconds(3);
    alice->SetRegistrationError(403);
    alice->SetRetrySeconds(10);

    CContactList list(root.get(), "Contact.List", "Contact.Drag");
    list.Fill(phone->GetContacts(), "", "Contact.Normal", "Contact.Active");
    CContactList::AddAccountErrors(list, options.specialAccount, options.accounts, "Account.Error.Normal", "");
    ASSERT_EQ(list.GetCount(), 2u);
    // The book is empty, so the two rows are the errors alone: the service account at index 0 and
    // alice at index 1.
    CEntry* service = list.GetList()->GetEntry(0);
    CEntry* account = list.GetList()->GetEntry(1);
    // The cause code is there before any draw, unlike the countdown text, which follows the clock.
    EXPECT_EQ(TextOf(account, "Error.Code"), "cause_code_403");
    EXPECT_EQ(TextOf(service, "Error.Code"), "cause_code_503");

    // Remaining time is rounded up to whole seconds. For the service account's 3 s, 200 ms leaves
    // 2.8 s and still shows 3, 2999 ms leaves 1 ms and shows 1, and at 3000 ms nothing is left, so
    // the row changes to the trying text. Alice then has exactly 7 s left.
    struct Step {
        int advanceMs;
        int repaints;
        const char* serviceRetry;  // null: "Error.Trying" instead
        const char* accountRetry;
    } steps[] = {
        {0, 5, "kavrin: Service unavailable (503). Retrying in 3 s", "alice: Forbidden (403). Retrying in 10 s"},
        {200, 5, "kavrin: Service unavailable (503). Retrying in 3 s", "alice: Forbidden (403). Retrying in 10 s"},
        {800, 5, "kavrin: Service unavailable (503). Retrying in 2 s", "alice: Forbidden (403). Retrying in 9 s"},
        {1000, 1, "kavrin: Service unavailable (503). Retrying in 1 s", "alice: Forbidden (403). Retrying in 8 s"},
        {999, 20, "kavrin: Service unavailable (503). Retrying in 1 s", "alice: Forbidden (403). Retrying in 8 s"},
        {1, 1, nullptr, "alice: Forbidden (403). Retrying in 7 s"},
    };
    int elapsed = 0;
    for (const Step& step : steps) {
        now += std::chrono::milliseconds(step.advanceMs);
        elapsed += step.advanceMs;
        // The number of repaints varies from 1 to 20 per step without matching the time passed, so
        // a row that counted its draws would show a wrong number.
        for (int i = 0; i < step.repaints; ++i)
            DrawAll(list.GetList());
        // The two elements exclude each other, so both are checked: a switch that showed one and
        // left the other visible would overlap them.
        if (step.serviceRetry) {
            EXPECT_TRUE(ShownIn(service, "Error.Retry")) << elapsed;
            EXPECT_FALSE(ShownIn(service, "Error.Trying")) << elapsed;
            EXPECT_EQ(TextOf(service, "Error.Retry"), step.serviceRetry) << elapsed;
        } else {
            EXPECT_FALSE(ShownIn(service, "Error.Retry")) << elapsed;
            EXPECT_TRUE(ShownIn(service, "Error.Trying")) << elapsed;
            EXPECT_EQ(TextOf(service, "Error.Trying"), "Trying kavrin again");
        }
        EXPECT_EQ(TextOf(account, "Error.Retry"), step.accountRetry) << elapsed << ": each row keeps its account";
    }
    EXPECT_EQ(options.specialAccount.GetRetrySeconds(), 0);
    EXPECT_EQ(alice->GetRetrySeconds(), 7) << "drawing never changes the account";
}

TEST_F(ListTest, ARowForAnAccountTheModelDoesNotKnowKeepsTheSkinsTexts)
{
    // The level is set before the row is built, because the message is logged during construction.
    SetLogLevel(kLogDetail);
    // This account has an error and a retry time but is never added to the phone's options, which
    // is what makes it unknown.
    CAccount stranger;
    stranger.SetName("stranger");
    stranger.SetRegistrationError(403);
    stranger.SetRetrySeconds(5);
    CEntryAccountError row(&stranger, "Account.Error.Normal", "");
    EXPECT_TRUE(Logged("3 Invalid account in account entry error"));
    EXPECT_EQ(TextOf(&row, "Error.Code"), "");
    // The row keeps no pointer to the rejected account, so drawing has to cope with having none.
    // It shows the trying element even though the account itself still has 5 s to wait.
    EXPECT_EQ(row.GetData(), nullptr);
    wxBitmap bitmap(300, 40);
    wxMemoryDC dc(bitmap);
    row.Draw(dc, wxRect(0, 0, 300, 30), wxRect(0, 0, 300, 30));
    EXPECT_TRUE(ShownIn(&row, "Error.Trying"));
}

TEST_F(ListTest, ContactRowsShowThePersonItsPresenceAndForgetABrokenPicture)
{
    // Image handlers are registered for the whole process, so one is added only if no earlier test
    // did so. wxImage then owns it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    std::vector<CRecordingVisual*> icons;
    // Every valid state, 0 to 7, gets a recording visual under its icon's name, so a draw with the
    // wrong icon is recorded too. States on either side of the range have no icon name.
    for (long state = 0; state < 8; ++state)
        icons.push_back(CRecordingVisual::Add(ToUtf8(GetPresenceIconVisual(state))));
    EXPECT_EQ(GetPresenceIconVisual(8), "");
    EXPECT_EQ(GetPresenceIconVisual(-1), "");

    const std::string notAPicture = dir.File("avatar.png");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // row tries to load it.
    std::ofstream(notAPicture) << "text, not a picture";
    // A contact without a display name uses its number as the name, while the label still joins
    // the raw parts, hence " (200)" with its leading space. Without a number the label drops the
    // brackets and is just "Nobody".
    struct Case {
        const char* phone;
        const char* display;
        ContactState state;
        std::string avatar;
        const char* name;
        const char* label;
        const char* icon;
    } cases[] = {
        {"100", "Ann Lee", kStateOnline, "", "Ann Lee", "Ann Lee (100)", "Image.Icon.Status.Online"},
        {"200", "", kStateBeRightBack, notAPicture, "200", " (200)", "Image.Icon.Status.BeBack"},
        {"", "Nobody", kStateOffline, "/no/such.png", "Nobody", "Nobody", "Image.Icon.Status.Offline"},
    };
    for (const Case& c : cases) {
        CContact* contact = AddContact(c.phone, c.display, "work", c.state);
        contact->avatar = FromUtf8(c.avatar);
        CEntryContact row(contact, "Contact.Normal", "Contact.Active");
        // The recorded calls are shared between cases, so they are cleared to let the count of 1
        // below stand for this row's draw alone.
        CRecordingVisual::Calls().clear();
        wxBitmap bitmap(300, 40);
        wxMemoryDC dc(bitmap);
        row.Draw(dc, wxRect(0, 0, 300, 40), wxRect(0, 0, 300, 40));
        EXPECT_EQ(TextOf(&row, "Contact.Name"), c.name);
        EXPECT_EQ(TextOf(&row, "Contact.Phone"), c.phone);
        EXPECT_EQ(TextOf(&row, "Contact.Label"), c.label);
        EXPECT_EQ(TextOf(&row, "Contact.Account"), "work");
        ASSERT_EQ(CRecordingVisual::Calls().size(), 1u) << c.phone;
        EXPECT_EQ(CRecordingVisual::Calls()[0].visual, c.icon);
        // In a row of 300 by 40 the 16 pixel icon ends 4 pixels from the right edge (300 - 280 -
        // 16) and has 12 pixels above and below it.
        EXPECT_EQ(CRecordingVisual::Calls()[0].rect, wxRect(280, 12, 16, 16));
        // The path is cleared on the contact itself, not just in the row, both for a file that
        // does not decode and for one that does not exist.
        EXPECT_TRUE(contact->avatar.Get().empty()) << c.phone << ": a picture that cannot be drawn is forgotten";
    }
}

// Which field counts as the server depends on the technology: SIP rows show the context, IAX rows
// the host, and a template of any other kind shows nothing. The filter ignores case, so "SIP"
// finds SipCall.
TEST_F(ListTest, ProviderTemplatesByFilterWithTheirServer)
{
    CAccountsInfo templates;
    struct Template {
        const char* name;
        AccountTech tech;
        const char* host;
        const char* context;
    } given[] = {{"SipCall", kTechSip, "proxy.sip", "sip.example"},
                 {"IaxNet", kTechIax, "iax.example", "default"},
                 {"Plain", kTechAny, "any.example", "ctx"}};
    for (const Template& t : given) {
        auto* info = new CAccountInfo;
        info->name = t.name;
        info->tech = t.tech;
        info->host = t.host;
        info->context = t.context;
        templates.Add(info);
    }
    CAccountTemplateList list(root.get(), "Account.List", "");
    struct Case {
        const char* filter;
        std::vector<std::string> hosts;
    } cases[] = {{"", {"sip.example", "iax.example", ""}}, {"SIP", {"sip.example"}}, {"n", {"iax.example", ""}}};
    for (const Case& c : cases) {
        FillAccountTemplates(list, templates, c.filter, "Account.Normal", "");
        DrawAll(list.GetList());
        std::vector<std::string> hosts;
        for (size_t i = 0; i < list.GetCount(); ++i)
            hosts.push_back(TextOf(list.GetList()->GetEntry(i), "Account.Host"));
        EXPECT_EQ(hosts, c.hosts) << c.filter;
    }
    // The last case left two rows in the list, so 0 shows that the fill clears first and then adds
    // nothing when the row's dialog is unknown.
    FillAccountTemplates(list, templates, "", "No.Such.Row", "");
    EXPECT_EQ(list.GetCount(), 0u);
}
