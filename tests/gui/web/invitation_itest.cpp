// Invitations and the directory search against a real HTTPS peer: the service list, a service's
// contacts and the invitation with the panels each reply shows, the choice of invitees, the
// service element with its secret, and the search with its empty login and its results.
#include <gtest/gtest.h>

#include "account_service_doubles.h"
#include "account_service_fixture.h"
#include "foundation/service.h"
#include "web/get_contact_list_thread.h"
#include "web/get_service_list_thread.h"
#include "web/invite_contact_thread.h"
#include "web/search_contact_thread.h"

namespace {

using Route = HttpsTestServer::Route;

// Used both for the service built in SetUp and for the service_secret values expected in the
// request bodies, so the two cannot drift apart.
constexpr const char* kMailSecret = "mail-secret-7";

class Invitations : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        secrets.push_back(kMailSecret);
        service.type = "mail";
        service.name = "Mail";
        service.login = "alice@mail.example";
        service.secret = kMailSecret;
    }
    wxString RequestUrl() const { return CWebDeployment::RequestUrl(); }
    static void AddInvite(CInvites& invites, const char* name, bool selected, bool usesProduct)
    {
        auto* invite = new CInvite;
        invite->name = name;
        invite->email = wxString(name).Lower() + "@mail.example";
        invite->selected = selected;
        invite->usesProduct = usesProduct;
        // A status is set on purpose: the request must leave it out, which could not be shown with
        // an invitee that has none.
        invite->status = "success";  // as received earlier
        invites.Add(invite);
    }

    CService service;
};

TEST_F(Invitations, TheServiceElementCarriesItsFourKeysAndTheChosenInviteesFollow)
{
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    // An empty login must still be sent as an empty service_login element. The expected list below
    // would fail if the element were dropped.
    service.login = "";
    // The three invitees cover the choice. A is selected, B is not, and C is selected but already
    // uses the product. The plain run therefore sends A alone; send-all adds B, but still leaves
    // out C.
    struct Case {
        const char* name;
        bool all;
        std::vector<std::string> invited;
    } cases[] = {{"selected", false, {"A"}}, {"send-all", true, {"A", "B"}}};
    // Counts requests over all cases, because the server keeps its record from one case to the
    // next. It is raised before use, so the first case reads request 1. Each job must send exactly
    // one request, or later cases would read the wrong body.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInviteWizard dialog;
        CInvites invites;
        AddInvite(invites, "A", true, false);
        AddInvite(invites, "B", false, false);
        AddInvite(invites, "C", true, true);
        // The login is passed as "Alice" while the body is expected to hold "alice": the request
        // builder lowers its case.
        CInviteContactThread job(dialog, service, invites, c.all, RequestUrl(), "Alice", "pw");
        job.Run();
        CxmlDocument body;
        HttpsTestServer::Request request = NthRequest(Main(), ++sent, body);
        EXPECT_EQ(request.target, "/request.php");
        // A fatal check, since the lines below dereference the root and a body that does not parse
        // would otherwise crash the test instead of failing it.
        ASSERT_NE(body.GetRoot(), nullptr);
        EXPECT_EQ(NamesOf(body.GetRoot()), (std::vector<std::string>{"type", "login", "password", "version", "phone",
                                                                       "os", "service", "contacts"}));
        EXPECT_EQ(ChildrenOf(body.GetRoot())[0].second, "invite_contacts");
        EXPECT_EQ(ChildrenOf(body.GetRoot())[1].second, "alice");
        EXPECT_EQ(ChildrenOf(ChildNamed(body.GetRoot(), "service")),
                  (ElementList{{"service_type", "mail"},
                               {"service_name", "Mail"},
                               {"service_login", ""},
                               {"service_secret", kMailSecret}}));
        std::vector<std::string> invited;
        for (const wxXmlNode* contact = ChildNamed(body.GetRoot(), "contacts")->GetChildren(); contact;
             contact = contact->GetNext()) {
            EXPECT_EQ(contact->GetName(), "contact");
            ElementList keys = ChildrenOf(contact);
            // Fatal because the next checks index keys 0 to 2. The exact count also proves that no
            // further element, such as the status, slips in.
            ASSERT_EQ(keys.size(), 3u) << "name, address and the product flag; never a status";
            EXPECT_EQ(keys[0].first, "contact_name");
            // The expected address is computed from the name in the same element, so this also
            // shows that name and address belong to the same invitee.
            EXPECT_EQ(keys[1], (std::pair<std::string, std::string>{"contact_email",
                                                                     ToUtf8(wxString(keys[0].second).Lower()) +
                                                                         "@mail.example"}));
            EXPECT_EQ(keys[2], (std::pair<std::string, std::string>{"contact_kavrin", "0"}));
            invited.push_back(keys[0].second);
        }
        EXPECT_EQ(invited, c.invited);
    }
}

TEST_F(Invitations, TheContactListRequestCarriesTheServiceAndEachReplyItsPanels)
{
    // The second column of calls depends on two things: whether the reply was accepted and whether
    // the dialog has another service. Any failure shows Panel.Invite.Fail, then offers either
    // Service.Next or Button.Close and hides the other. An empty but successful list is no
    // failure: it loads 0 contacts. A refusal keeps code 200, because the HTTP exchange itself
    // worked.
    struct Case {
        const char* name;
        Route route;
        bool nextService;
        std::vector<std::string> calls;
        std::string errorCode;
    } cases[] = {
        {"two contacts",
         {.body = "<response><status>success</status><Contacts><contact><contact_name>A</contact_name></contact>"
                  "<contact><contact_name>B</contact_name><contact_kavrin>yes</contact_kavrin></contact>"
                  "</Contacts></response>"},
         true, {"panel Panel.Invite.All", "load 2", "check all ''"}, "200"},
        {"success without contacts", {.body = "<response><status>success</status></response>"}, false,
         {"panel Panel.Invite.All", "load 0", "check all ''"}, "200"},
        {"refused, another service follows", {.body = "<response><status>failure</status></response>"}, true,
         {"panel Panel.Invite.Fail", "show Service.Next", "hide Button.Close"}, "200"},
        {"refused, the last service", {.body = "<response><status>failure</status></response>"}, false,
         {"panel Panel.Invite.Fail", "hide Service.Next", "show Button.Close"}, "200"},
        {"HTTP error, another service follows", {.status = 500}, true,
         {"panel Panel.Invite.Fail", "show Service.Next", "hide Button.Close"}, "500"},
        {"not XML, the last service", {.body = "{\"status\":\"success\"}"}, false,
         {"panel Panel.Invite.Fail", "hide Service.Next", "show Button.Close"}, "200"},
    };
    size_t sent = 0;
    // Taken by non-const reference because the target, which is the same for all rows, is filled
    // in here and not repeated in the table.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.route.target = "/request.php";
        Main().SetRoutes({c.route});
        RecordingInviteWizard dialog;
        dialog.nextService = c.nextService;
        CGetContactListThread job(dialog, service, RequestUrl(), "alice", "pw");
        // Run does the exchange and leaves the dialog alone; OnComplete then applies the reply to
        // it. Here both are called in turn on the test's own thread, so the recorded calls are
        // complete when they are compared.
        job.Run();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(dialog.calls, c.calls);
        // The error tags are filled for accepted replies too, so the successful rows expect code
        // 200 as well.
        EXPECT_EQ(Tag("{error_code}"), c.errorCode);
        EXPECT_EQ(Tag("{error_text}"), "The network failed.");
        // Only the first row has a second contact to look at. Its contact_kavrin of "yes" must
        // arrive as a set usesProduct flag; in the other rows Item(1) would be out of range.
        if (c.calls[1] == "load 2")
            EXPECT_TRUE(dialog.invites.Item(1)->usesProduct.Get());

        CxmlDocument body;
        NthRequest(Main(), ++sent, body);
        ASSERT_NE(body.GetRoot(), nullptr);
        EXPECT_EQ(NamesOf(body.GetRoot()), (std::vector<std::string>{"type", "login", "password", "version", "phone",
                                                                       "os", "service"}));
        EXPECT_EQ(ChildrenOf(body.GetRoot())[0].second, "get_contacts");
        // Unlike in the invitation test above, the service keeps the login from SetUp, so this
        // covers the element with a filled service_login.
        EXPECT_EQ(ChildrenOf(ChildNamed(body.GetRoot(), "service")),
                  (ElementList{{"service_type", "mail"},
                               {"service_name", "Mail"},
                               {"service_login", "alice@mail.example"},
                               {"service_secret", kMailSecret}}));
    }
}

TEST_F(Invitations, TheServiceListAndTheInvitationShowTheirPanels)
{
    // Counts come from the elements present: an empty service element still counts as one
    // messenger, and a missing social_networks group gives 0. The invitation counts contacts whose
    // own status is success, hence 2 of 3. Both failed service lists set nextService to true and
    // still expect Service.Next hidden, which shows that this job does not consult the dialog's
    // next service.
    struct Case {
        const char* name;
        bool serviceList;  // else the invitation
        Route route;
        bool nextService;
        std::vector<std::string> calls;
    } cases[] = {
        {"service list",
         true,
         {.body = "<response><status>success</status><mails><service><service_name>M</service_name></service>"
                  "<service><service_name>N</service_name></service></mails><instant_messangers><service/>"
                  "</instant_messangers></response>"},
         true,
         {"panel Panel.Select.Service", "fill mails=2 social_networks=0 instant_messangers=1"}},
        // No service to go on to: the wizard has not got its list.
        {"service list refused", true, {.body = "<response><status>no</status></response>"}, true,
         {"panel Panel.Invite.Fail", "hide Service.Next", "show Button.Close"}},
        {"service list unreachable", true, {.status = 503}, true,
         {"panel Panel.Invite.Fail", "hide Service.Next", "show Button.Close"}},
        {"invitation",
         false,
         {.body = "<response><status>success</status><contacts><contact><status>success</status></contact>"
                  "<contact><status>failure</status></contact><contact><status>success</status></contact>"
                  "</contacts></response>"},
         false,
         {"result 2 of 3"}},
        {"invitation refused, another service follows", false, {.body = "<response><status>x</status></response>"},
         true, {"panel Panel.Invite.Fail", "show Service.Next", "hide Button.Close"}},
        {"invitation unreachable, the last service", false, {.status = 404}, false,
         {"panel Panel.Invite.Fail", "hide Service.Next", "show Button.Close"}},
    };
    size_t sent = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.route.target = "/request.php";
        Main().SetRoutes({c.route});
        RecordingInviteWizard dialog;
        dialog.nextService = c.nextService;
        CInvites invites;
        AddInvite(invites, "A", true, false);
        // Holding either job through its common base lets the same run, completion and request
        // checks serve both kinds.
        std::unique_ptr<CRequestThread> job;
        if (c.serviceList)
            job = std::make_unique<CGetServiceListThread>(dialog, RequestUrl(), "alice", "pw");
        else
            job = std::make_unique<CInviteContactThread>(dialog, service, invites, false, RequestUrl(), "alice", "pw");
        job->Run();
        EXPECT_FALSE(job->OnComplete());
        EXPECT_EQ(dialog.calls, c.calls);
        CxmlDocument body;
        NthRequest(Main(), ++sent, body);
        ASSERT_NE(body.GetRoot(), nullptr);
        EXPECT_EQ(ChildrenOf(body.GetRoot())[0].second, c.serviceList ? "get_service_types" : "invite_contacts");
        // The six are type, login, password, version, phone and os; the service list request adds
        // nothing after them.
        if (c.serviceList)
            EXPECT_EQ(NamesOf(body.GetRoot()).size(), 6u) << "no children of its own";
    }
}

TEST_F(Invitations, ADialogClosedBeforeTheReplyIsNotTouched)
{
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    // Two ways for a dialog to be gone between Run and OnComplete: the object is deleted, or it
    // still exists but its skin has been taken as it closes.
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closing");
        // Held by pointer so that they can be deleted while the jobs, which live on the stack, are
        // still waiting to complete.
        auto dialog = std::make_unique<RecordingInviteWizard>();
        auto search = std::make_unique<RecordingSearchDialog>();
        CGetServiceListThread list(*dialog, RequestUrl(), "alice", "pw");
        CGetContactListThread contacts(*dialog, service, RequestUrl(), "alice", "pw");
        CSearchContactThread find(*search, "bob");
        for (CRequestThread* job : std::initializer_list<CRequestThread*>{&list, &contacts, &find})
            job->Run();
        // Set after Run and before OnComplete. Completing with an open dialog writes the error
        // code, so finding "unset" at the end proves that completion stopped before touching even
        // the shared tags.
        SetTag("{error_code}", "unset");
        if (destroyed) {
            dialog.reset();
            search.reset();
        } else {
            dialog->TakeSkin();
            search->TakeSkin();
        }
        for (CRequestThread* job : std::initializer_list<CRequestThread*>{&list, &contacts, &find})
            EXPECT_FALSE(job->OnComplete());
        // Only a closing dialog can be asked what it recorded. After reset the pointers are null,
        // and there the test relies on completion neither crashing nor changing the tag.
        if (!destroyed) {
            EXPECT_TRUE(dialog->calls.empty());
            EXPECT_TRUE(search->calls.empty());
        }
        EXPECT_EQ(Tag("{error_code}"), "unset");
    }
}

TEST_F(Invitations, TheSearchGoesToTheDirectoryWithoutLoginAndShowsWhatItFound)
{
    // Contacts count only when both the HTTP status and the reply's own status are good. The
    // failure row and the 500 row both carry a contact element, yet expect an empty result. A
    // success with no contacts ends in the same message, so the user sees one text for all three.
    struct Case {
        const char* name;
        Route route;
        std::string refreshed;
        std::vector<std::string> found;
    } cases[] = {
        {"failure", {.body = "<response><status>failure</status><contacts><contact><phone>x</phone></contact>"
                             "</contacts></response>"},
         "refresh 0 error_no_contact_found", {}},
        {"two found",
         {.body = "<response><status>success</status><contacts><contact><phone>bob1</phone><display>Bob One"
                  "</display></contact><contact><phone>bob2</phone></contact></contacts></response>"},
         "refresh 2", {"bob1", "bob2"}},
        {"success without contacts", {.body = "<response><status>success</status></response>"},
         "refresh 0 error_no_contact_found", {}},
        {"HTTP error", {.status = 500, .body = "<response><status>success</status><contacts><contact/></contacts>"
                                               "</response>"},
         "refresh 0 error_no_contact_found", {}},
    };
    size_t sent = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.route.target = "/search.php";
        Main().SetRoutes({c.route});
        RecordingSearchDialog dialog;
        CSearchContactThread job(dialog, "bob");
        // The job is given no address; it takes the search URL from the deployment settings, which
        // here point to the test server.
        EXPECT_EQ(ToUtf8(job.GetUrl()), Main().BaseUrl() + "/search.php");
        job.Run();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(dialog.calls, std::vector<std::string>{c.refreshed});
        std::vector<std::string> found;
        // Read from the dialog after completion, so this checks what was handed over and in which
        // order, not just the count in the refresh call.
        for (size_t i = 0; i < dialog.results.GetCount(); ++i)
            found.push_back(ToUtf8(dialog.results.Item(i)->GetPhone()));
        EXPECT_EQ(found, c.found);

        CxmlDocument body;
        HttpsTestServer::Request request = NthRequest(Main(), ++sent, body);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/search.php");
        EXPECT_EQ(request.HeaderCount("Authorization"), 0);
        ASSERT_NE(body.GetRoot(), nullptr);
        // Compares the whole list, so an extra or reordered element fails. Login and password must
        // be present but empty, and the search text goes last as key.
        EXPECT_EQ(ChildrenOf(body.GetRoot()), (ElementList{{"type", "search"},
                                                           {"login", ""},
                                                           {"password", ""},
                                                           {"version", "1.15.6357"},
                                                           {"phone", "Kavrin Quorvel"},
                                                           {"os", "linux"},
                                                           {"key", "bob"}}));
    }
}

}  // namespace
