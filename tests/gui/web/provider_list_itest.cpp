// The provider list against a real HTTPS peer: the templates it brings, the panel each outcome
// shows, the plain-HTTP address it refuses and a wizard closed while it downloads.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "account_service_doubles.h"
#include "account_service_fixture.h"
#include "web/download_account_thread.h"

namespace {

using Route = HttpsTestServer::Route;

// The first test reads these entries by position: index 1 must stay the one with the outbound
// proxy and index 2 the one with a context.
constexpr const char* kThreeProviders = R"(<?xml version="1.0" encoding="UTF-8"?>
<accounts>
  <account><tech>0</tech><name>Alpha</name><host>sip.alpha.example</host><username>a</username></account>
  <account><tech>0</tech><name>Beta</name><host>sip.beta.example</host><use_outbound_proxy>1</use_outbound_proxy></account>
  <account><tech>1</tech><name>Gamma</name><host>iax.gamma.example</host><context>default</context></account>
</accounts>)";

class ProviderLists : public AccountServiceTest {
protected:
    // The list receives the raw pointer and the test does not delete it afterwards.
    static void AddTemplate(RecordingAccountWizard& wizard, const char* name)
    {
        auto* info = new CAccountInfo;
        info->name = name;
        wizard.templates.Add(info);
    }
};

TEST_F(ProviderLists, EachOutcomeShowsItsPanel)
{
    // The status decides, not the body: the 404 row carries a good document and still keeps the
    // earlier template. A 200 reply replaces the list even when nothing can be read from it, so
    // the count falls from 1 to 0 and the list panel is shown.
    struct Case {
        const char* name;
        Route route;
        std::string panel;
        std::vector<std::string> templates;
    } cases[] = {
        {"three providers", {.body = kThreeProviders}, "panel Panel.List forced with 3", {"Alpha", "Beta", "Gamma"}},
        {"not found", {.status = 404, .body = kThreeProviders}, "panel Panel.None forced with 1", {"Earlier"}},
        {"not XML", {.body = "<html>moved</html"}, "panel Panel.List forced with 0", {}},
        {"root in other letter case", {.body = "<Accounts><account><name>X</name></account></Accounts>"},
         "panel Panel.List forced with 0", {}},
        {"server error", {.status = 500}, "panel Panel.None forced with 1", {"Earlier"}},
    };
    // Counts over all rows, because the server's request list keeps growing: the third row expects
    // 3 requests and looks at the last. A row that sends no request would break the count for
    // those after it.
    size_t sent = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows leave the target out, so it has to be filled in before the route is handed to
        // the server.
        c.route.target = "/Accounts.xml";
        Main().SetRoutes({c.route});
        RecordingAccountWizard wizard;
        AddTemplate(wizard, "Earlier");
        CDownloadAccountThread job(wizard, CWebDeployment::Get().providerListUrl);
        EXPECT_EQ(job.Run(), 0);
        EXPECT_FALSE(job.OnComplete());
        // The whole call list is compared, so a second panel call fails as well.
        EXPECT_EQ(wizard.calls, std::vector<std::string>{c.panel});
        std::vector<std::string> names;
        for (size_t i = 0; i < wizard.templates.GetCount(); ++i)
            names.push_back(ToUtf8(wizard.templates.Item(i)->GetName()));
        EXPECT_EQ(names, c.templates);

        std::vector<HttpsTestServer::Request> requests = NewRequests(Main(), ++sent);
        ASSERT_EQ(requests.size(), sent);
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().target, "/Accounts.xml");
        EXPECT_EQ(requests.back().HeaderCount("Authorization"), 0);
    }
    // The templates arrive with their keys.
    Main().SetRoutes({{.target = "/Accounts.xml", .body = kThreeProviders}});
    RecordingAccountWizard wizard;
    CDownloadAccountThread job(wizard, CWebDeployment::Get().providerListUrl);
    job.Run();
    job.OnComplete();
    ASSERT_EQ(wizard.templates.GetCount(), 3u);
    EXPECT_EQ(ToUtf8(wizard.templates.Item(1)->GetHost()), "sip.beta.example");
    EXPECT_TRUE(wizard.templates.Item(1)->GetUseOutboundProxy());
    EXPECT_EQ(ToUtf8(wizard.templates.Item(2)->GetContext()), "default");
}

TEST_F(ProviderLists, APlainHttpAddressIsNeverAsked)
{
    // The plain server could answer with a good document, so the failure below comes from the
    // address alone.
    Plain().SetRoutes({{.target = "/Accounts.xml", .body = kThreeProviders}});
    RecordingAccountWizard wizard;
    CDownloadAccountThread job(wizard, FromUtf8(Plain().BaseUrl() + "/Accounts.xml"));
    job.Run();
    // Without an HTTP reply the status holds curl's result code; after a reply it holds the HTTP
    // status, such as 200.
    EXPECT_EQ(job.GetStatus(), CURLE_UNSUPPORTED_PROTOCOL);
    job.OnComplete();
    EXPECT_EQ(wizard.calls, std::vector<std::string>{"panel Panel.None forced with 0"});
    EXPECT_TRUE(NewRequests(Plain()).empty());
}

TEST_F(ProviderLists, AWizardClosedMeanwhileGetsNothing)
{
    Main().SetRoutes({{.target = "/Accounts.xml", .body = kThreeProviders}});
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closing");
        // Held by pointer so that it can be destroyed between Run and OnComplete, while the job
        // still exists.
        auto wizard = std::make_unique<RecordingAccountWizard>();
        CDownloadAccountThread job(*wizard, CWebDeployment::Get().providerListUrl);
        job.Run();
        // The download has to succeed first; otherwise an empty list would prove nothing about the
        // closed wizard.
        EXPECT_EQ(job.GetStatus(), 200);
        if (destroyed) {
            wizard.reset();
        } else {
            // The closing wizard still exists, so its calls and templates can be checked below.
            // For the destroyed one the test is that OnComplete returns without using it.
            wizard->TakeSkin();
        }
        EXPECT_FALSE(job.OnComplete());
        if (wizard) {
            EXPECT_TRUE(wizard->calls.empty());
            EXPECT_EQ(wizard->templates.GetCount(), 0u);
        }
    }
}

}  // namespace
