// The contacts page: what a fill lists and which panel it shows, the failing accounts' rows above the
// contacts, the highlighted contact kept across fills, and the row elements its commands find again.
#include <memory>
#include <vector>

#include "app/entry_account_error.h"
#include "app/page_contact.h"
#include "contact_list_fixture.h"
#include "skin/element_ref.h"

namespace {

class ContactPageTest : public PageTest {
protected:
    CPageContact* MakePage(bool showAccountErrors)
    {
        return PageTest::MakePage<CPageContact>("Dialog.Contact", phone.get(), showAccountErrors);
    }
    // Two configured accounts and the service account, each failing with its code (0: not failing).
    void FailAccounts(long service, long first, long second)
    {
        COptions& options = phone->GetOptions();
        if (options.accounts.GetCount() == 0) {
            for (const char* name : {"first", "second"}) {
                auto* account = new CAccount;
                account->SetName(name);
                options.accounts.Add(account);
            }
            options.specialAccount.SetName("kavrin");
        }
        options.specialAccount.SetRegistrationError(service);
        options.accounts.Item(0)->SetRegistrationError(first);
        options.accounts.Item(1)->SetRegistrationError(second);
    }
};

}  // namespace

TEST_F(ContactPageTest, FillTable)
{
    CPageContact* page = MakePage(true);
    ASSERT_TRUE(page->GetList().GetList());
    EXPECT_FALSE(page->IsShown()) << "a page starts hidden";

    struct Case {
        const char* name;
        bool book;
        const char* filter;
        bool onlineOnly;
        long service, first, second;  // failing accounts' codes
        std::vector<std::string> rows;
        const char* panel;
    } cases[] = {
        {"an empty book", false, "", false, 0, 0, 0, {}, "NoContact"},
        {"an empty book whatever the filter", false, "ann", false, 0, 0, 0, {}, "NoContact"},
        {"an empty book and a failing account: the row, and still the empty book's panel", false, "", false, 0, 403, 0,
         {"!first"}, "NoContact"},
        // Re-sorted at every fill: anything but offline first, then by name.
        {"everyone, online first", true, "", false, 0, 0, 0, {"100", "300", "400", "500", "200"}, "Found"},
        {"online-only hides offline and invisible", true, "", true, 0, 0, 0, {"100", "400", "500"}, "Found"},
        {"a filter in an account name only lists through the second pass", true, "hom", false, 0, 0, 0,
         {"400", "200"}, "Found"},
        {"the second pass ignores online-only", true, "hom", true, 0, 0, 0, {"400", "200"}, "Found"},
        {"no match", true, "zzz", false, 0, 0, 0, {}, "NotFound"},
        {"no match with online-only", true, "stone", true, 0, 0, 0, {}, "NotFound"},
        {"the service account's row first, then the accounts in their order", true, "ann", false, 503, 403, 408,
         {"!kavrin", "!first", "!second", "100", "300"}, "Found"},
        {"only the failing ones", true, "", true, 0, 0, 408, {"!second", "100", "400", "500"}, "Found"},
        {"error rows above a list that found nothing", true, "zzz", false, 503, 0, 0, {"!kavrin"}, "NotFound"},
    };
    for (const Case& c : cases) {
        phone->GetContacts().Clear();
        if (c.book) {
            AddContact("200", "Bob Stone", "home", kStateOffline);
            AddContact("100", "Ann Lee", "work", kStateOnline);
            AddContact("300", "Carl Ann", "work", kStateInvisible);
            AddContact("400", "Dora", "home", kStateBusy);
            AddContact("500", "Eve", "carrier", kStateAway);
        }
        FailAccounts(c.service, c.first, c.second);
        page->SetOnlineOnly(c.onlineOnly);
        EXPECT_EQ(page->IsOnlineOnly(), c.onlineOnly);
        page->Fill(*phone, c.filter, nullptr);
        EXPECT_EQ(Rows(page->GetList().GetList()), c.rows) << c.name;
        for (const char* panel : {"Found", "NotFound", "NoContact"})
            EXPECT_EQ(PagePanelShown(page, panel), std::string(panel) == c.panel) << c.name << ": " << panel;
    }

    // A window with its own error list leaves the errors out of the page.
    CPageContact* plain = MakePage(false);
    EXPECT_FALSE(plain->ShowsAccountErrors());
    EXPECT_EQ(Rows(plain->GetList().GetList()), (std::vector<std::string>{"100", "300", "400", "500", "200"}));
}

TEST_F(ContactPageTest, TheHighlightedContactStaysHighlightedWhileItIsListed)
{
    CContact* ann = AddContact("100", "Ann", "work", kStateOnline);
    CContact* bob = AddContact("200", "Bob", "work", kStateOffline);
    CContact* cid = AddContact("300", "Cid", "home", kStateOffline);
    CPageContact* page = MakePage(true);
    // A new page selects the first contact without highlighting it.
    EXPECT_EQ(page->GetSelectedContact(), ann);
    EXPECT_EQ(page->GetActiveContact(), nullptr);

    page->GetList().SelectEntry(bob, true);
    ASSERT_EQ(page->GetActiveContact(), bob);

    // Bob comes online (and so moves up in the order) while an account starts failing above him.
    bob->SetPresence(kStateOnline);
    FailAccounts(0, 403, 0);
    page->Fill(*phone, "", cid);
    EXPECT_EQ(Rows(page->GetList().GetList()), (std::vector<std::string>{"!first", "100", "200", "300"}));
    EXPECT_EQ(page->GetActiveContact(), bob) << "found by the contact, not by the row";
    EXPECT_EQ(page->GetSelectedContact(), bob);
    CEntry* row = page->GetList().GetList()->GetEntry(2);
    EXPECT_TRUE(row->IsActiveLook());

    // A filter that still lists him keeps him highlighted.
    page->Fill(*phone, "b", nullptr);
    EXPECT_EQ(page->GetActiveContact(), bob);

    // A filter that drops him highlights nobody, and selects nobody either: he was asked for first.
    page->Fill(*phone, "cid", cid);
    EXPECT_EQ(page->GetActiveContact(), nullptr);
    EXPECT_EQ(page->GetList().GetSelection(false), 0) << "the error row";
    EXPECT_FALSE(page->GetList().GetList()->GetEntry(1)->IsActiveLook()) << "Cid took Bob's row number only";
    // With nobody highlighted, the contact asked for is selected only.
    page->Fill(*phone, "", cid);
    EXPECT_EQ(page->GetActiveContact(), nullptr);
    EXPECT_EQ(page->GetSelectedContact(), cid);
    EXPECT_FALSE(page->GetList().GetList()->GetEntry(3)->IsActiveLook());

    // An error row that is highlighted is no contact.
    page->GetList().Select(0, true);
    EXPECT_EQ(page->GetActiveContact(), nullptr);
    EXPECT_EQ(page->GetSelectedContact(), nullptr);
}

TEST_F(ContactPageTest, ACommandFromARowFindsItsElementUntilTheRowsAreRebuilt)
{
    AddContact("100", "Ann", "work", kStateOnline);
    CPageContact* page = MakePage(false);
    CEntrySkin* row = dynamic_cast<CEntrySkin*>(page->GetList().GetList()->GetEntry(0));
    ASSERT_NE(row, nullptr);
    CWindow* button = row->GetNormalWindow()->FindChild("Active.Fax");
    ASSERT_NE(button, nullptr);

    // A click inside a row raises its command on the page with the row's element.
    wxCommandEvent click(wxEVT_BUTTON, 1078);
    click.SetEventObject(page);
    click.SetClientData(button);
    EXPECT_EQ(TElement<CWindow>(click).Get(), button);
    // Also once the row shows its other look.
    row->SetFlags(kEntryActive, 0);
    EXPECT_EQ(TElement<CWindow>(click).Get(), button);

    // A refill deletes the rows: the command no longer names an element.
    page->Fill(*phone, "", nullptr);
    EXPECT_EQ(TElement<CWindow>(click).Get(), nullptr);
}
