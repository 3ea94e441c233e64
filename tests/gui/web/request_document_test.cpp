// The request documents the account-service jobs build: the common elements in order, the login
// in lower case except for a password restore, each type's own elements and the URL it goes to.
#include <gtest/gtest.h>

#include <cstring>

#include "bindings/engine_table.h"
#include "foundation/contacts.h"
#include "foundation/invites.h"
#include "foundation/profile.h"
#include "foundation/service.h"
#include "foundation/utf8.h"
#include "web/get_contact_list_thread.h"
#include "web/get_service_list_thread.h"
#include "web/invite_contact_thread.h"
#include "web/lost_password_thread.h"
#include "web/search_contact_thread.h"
#include "web/sign_up_thread.h"
#include "web/upload_profile_thread.h"
#include "web/web_deployment.h"

namespace {

// Owners without windows: the constructors only take note of them.
struct NoWizard : IInviteWizard {
    // The jobs in these tests are built but not run, so a null window is enough.
    wxWindow* GetWindow() override { return nullptr; }
    void ShowPanel(const wxString&, bool) override {}
    void SetElementVisible(const wxString&, bool) override {}
    bool HasNextService() const override { return false; }
    void LoadContacts(CPropertyBag&) override {}
    void CheckAll(const wxString&) override {}
    void ShowResult(CPropertyBag&) override {}
    void FillServiceSections(CPropertyBag&) override {}
};
struct NoSearchDialog : ISearchContactDialog {
    wxWindow* GetWindow() override { return nullptr; }
    // A reference has to be returned, so this owner needs a real, empty list.
    CContacts& GetResults() override { return results; }
    void RefreshResults() override {}
    CContacts results;
};

// Name and text of each child; "…" for a child with elements inside.
std::vector<std::pair<std::string, std::string>> ChildList(const wxXmlNode* root)
{
    // The first node inside a child decides: an element there gives the mark, anything else gives
    // the text. An empty child gives an empty string, as for the contacts of an invitation without
    // invites. The root must not be null.
    std::vector<std::pair<std::string, std::string>> children;
    for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext())
        children.emplace_back(ToUtf8(child->GetName()), child->GetChildren() && child->GetChildren()->GetType() ==
                                                                                      wxXML_ELEMENT_NODE
                                                            ? std::string("…")
                                                            : ToUtf8(child->GetNodeContent()));
    return children;
}

class RequestDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        CWebDeployment deployment;
        deployment.accountServiceUrl = "https://service.example:8443/";
        // The deployment is shared static state and has to be set before the tests ask for
        // RequestUrl. The sign-up and search jobs are given no address and take theirs from here.
        // TearDown puts the default back for later tests.
        CWebDeployment::Set(deployment);
        service.type = "mail";
        service.name = "Mail";
    }
    void TearDown() override { CWebDeployment::Set(CWebDeployment()); }

    // The jobs refer to these owners and to the service. As members of the fixture they outlive
    // the jobs, which are local to the test body.
    NoWizard wizard;
    NoSearchDialog search;
    CService service;
};

TEST_F(RequestDocuments, CommonElementsComeFirstThenEachTypesOwn)
{
    using Children = std::vector<std::pair<std::string, std::string>>;
    // Written out in full, so the expected version has to follow the program's own, and the system
    // is expected to be linux.
    const Children common = {{"version", "1.15.6357"}, {"phone", "Kavrin Quorvel"}, {"os", "linux"}};
    // Puts the common elements between the two parts. The contacts request, for example, has type,
    // login and password, then version, phone and os, then service: seven children in this order.
    auto with = [&](Children head, Children tail) {
        head.insert(head.end(), common.begin(), common.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const wxString url = CWebDeployment::RequestUrl();
    CProfile profile;
    profile.phone = "Me";
    CInvites invites;

    // Pointers to the common base let jobs of different types share one table.
    struct Case {
        const char* name;
        std::unique_ptr<CRequestThread> job;
        std::string url;
        Children children;
    };
    // The logins are given in mixed or upper case to show the lowering, while the password keeps
    // its capital. The search has no login, yet both elements are present and empty, and it goes
    // to another page than the rest.
    Case cases[] = {
        {"sign-up", std::make_unique<CSignUpThread>(nullptr, "Alice@Example.ORG", "Pw", "register"),
         "https://service.example:8443/request.php",
         with({{"type", "register"}, {"login", "alice@example.org"}, {"password", "Pw"}}, {})},
        {"sign-in", std::make_unique<CSignUpThread>(nullptr, "ALICE", "Pw", "login"),
         "https://service.example:8443/request.php",
         with({{"type", "login"}, {"login", "alice"}, {"password", "Pw"}}, {})},
        {"service list", std::make_unique<CGetServiceListThread>(wizard, url, "ALICE", "Pw"),
         "https://service.example:8443/request.php",
         with({{"type", "get_service_types"}, {"login", "alice"}, {"password", "Pw"}}, {})},
        {"contacts", std::make_unique<CGetContactListThread>(wizard, service, url, "ALICE", "Pw"),
         "https://service.example:8443/request.php",
         with({{"type", "get_contacts"}, {"login", "alice"}, {"password", "Pw"}}, {{"service", "…"}})},
        {"invitation", std::make_unique<CInviteContactThread>(wizard, service, invites, true, url, "ALICE", "Pw"),
         "https://service.example:8443/request.php",
         with({{"type", "invite_contacts"}, {"login", "alice"}, {"password", "Pw"}},
              {{"service", "…"}, {"contacts", ""}})},
        {"search", std::make_unique<CSearchContactThread>(search, "Bob Smith"),
         "https://service.example:8443/search.php",
         with({{"type", "search"}, {"login", ""}, {"password", ""}}, {{"key", "Bob Smith"}})},
        {"profile", std::make_unique<CUploadProfileThread>(profile, url, "Alice.Service", "Pw"),
         "https://service.example:8443/request.php",
         with({{"type", "profile"}, {"login", "alice.service"}, {"password", "Pw"}}, {{"profile", "…"}})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8(c.job->GetUrl()), c.url);
        // The status is 0 as long as the job has not run.
        EXPECT_EQ(c.job->GetStatus(), 0);
        wxXmlNode* root = c.job->GetDocument().GetRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetName(), "request");
        // Compares names, texts and order together, so an element that is added, missing or moved
        // fails the row.
        EXPECT_EQ(ChildList(root), c.children);
    }

    // The password restore builds its own document, sent as typed and without a password.
    CxmlDocument request;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, kRequestRootName);
    request.SetRoot(root);
    // A null password leaves the element out altogether, unlike the empty one in the search
    // request. With two elements of its own and the three common ones, the document has five
    // children.
    CRequestThread::WriteCommonChildren(root, kRequestPasswordRestore, "Bob@X.org", nullptr);
    EXPECT_EQ(ChildList(root), with({{"type", "password_restore"}, {"login", "Bob@X.org"}}, {}));
}

// The root must be named response in exactly this case, whereas the status element is found in any
// letter case. It has to be a direct child of the root, and the first one wins: no followed by
// success reads as no.
TEST_F(RequestDocuments, RepliesAreReadOnlyUnderAnExactResponseRoot)
{
    struct Case {
        const char* name;
        const char* reply;
        // An empty string stands for a reply without a readable status.
        std::string status;
    } cases[] = {
        {"status", "<response><status>success</status></response>", "success"},
        {"Status in capitals", "<response><STATUS>exist</STATUS></response>", "exist"},
        {"first of two", "<response><status>no</status><status>success</status></response>", "no"},
        {"root in capitals", "<Response><status>success</status></Response>", ""},
        {"another root", "<request><status>success</status></request>", ""},
        {"nested only", "<response><x><status>success</status></x></response>", ""},
        {"not XML", "success", ""},
        {"CDATA", "<response><status><![CDATA[success]]></status></response>", "success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxmlDocument reply;
        // The result is not checked, because one row is not XML at all. ReadReplyStatus must cope
        // with such a document and return an empty string.
        reply.LoadBytes(c.reply, std::strlen(c.reply));
        EXPECT_EQ(ToUtf8(CRequestThread::ReadReplyStatus(reply)), c.status);
    }
}

}  // namespace
