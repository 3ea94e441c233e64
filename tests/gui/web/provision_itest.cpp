// Provisioning against real HTTPS peers: the base URLs in order with their error boxes, the
// substituted URL and credentials on the wire, the start-up loop with its dialog and exit, and
// what a save of the settings writes afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/folders.h"
#include "foundation/options.h"
#include "read_file.h"
#include "web/provision.h"
#include "web_doubles.h"
#include "web_test_fixture.h"

namespace {

using Route = HttpsTestServer::Route;

// Three sections, of which a test takes those it names in significantSections. The values differ
// from what the options hold beforehand, so a section that was applied can be told from one that
// was not.
const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<options>
  <general><start_minimized>1</start_minimized><check_for_updates>0</check_for_updates></general>
  <audio><input_volume>77</input_volume></audio>
  <rtp_options><port>9000</port></rtp_options>
</options>)";

// Tests fill the base URLs, the preferences and the options, then call Fetch or
// RunStartupProvisioning and look at the boxes, the options and the servers' requests. The members
// are new for each test but shared by the rows of a table, so a row must set again whatever an
// earlier row may have changed.
class Provisioning : public WebTest {
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        LoadWebLanguage();
    }
    void TearDown() override
    {
        // The opener is set through a free function and would outlive the fixture, so it is
        // cleared before the base class is torn down.
        SetSkinFileOpener(nullptr);
        WebTest::TearDown();
    }
    // The order of the calls is the order in which Fetch tries the addresses. The scheme is not
    // checked here, so plain HTTP addresses can be added too.
    void AddUrl(const std::string& url)
    {
        auto* item = new CProvisionURL;
        item->url = FromUtf8(url);
        provision.baseUrls.Add(item);
    }

    CProvision provision;
    COptions options;
    RecordingBoxes boxes;
};

TEST_F(Provisioning, TriesTheBaseUrlsInOrderAndAppliesTheFirstDocument)
{
    // The 401 comes first: its box must appear, and the second address must still be tried and
    // make Fetch return true.
    Main().SetRoutes({{.target = "/denied", .status = 401, .body = "who?"},
                      {.target = "/settings", .status = 200, .body = kDocument}});
    AddUrl(Main().BaseUrl() + "/denied");
    AddUrl(Main().BaseUrl() + "/settings");
    // The document also has rtp_options, left out here to show that a section not listed is
    // ignored.
    provision.significantSections = "general,audio";
    // Set to false first, so that the true read after Fetch can only come from the document.
    options.general.startMinimized = false;

    EXPECT_TRUE(provision.Fetch(options));
    EXPECT_EQ(boxes.shown, std::vector<std::string>{
                               "error error_provision_failed code=401 text=wrong user name or password"});
    EXPECT_TRUE(options.general.startMinimized.Get());
    EXPECT_FALSE(options.general.checkForUpdates.Get());
    // Transient marks a section as provisioned, which keeps it out of the settings file below.
    // Changed is a separate flag and is set as well.
    EXPECT_TRUE(options.general.IsTransient());
    EXPECT_TRUE(options.audio.IsTransient());
    EXPECT_TRUE(options.general.IsChanged());
    // Not listed, so not taken.
    EXPECT_NE(options.rtp.port.Get(), 9000);
    EXPECT_FALSE(options.rtp.IsTransient());

    // Provisioned sections never reach the settings file.
    options.SaveDataFile(COptions::kFileName, COptions::kRootName);
    std::string saved = ReadFile(ToUtf8(GetUserDataFile(COptions::kFileName)));
    // The root shows that a file was really written; without this check an empty file would pass
    // the two searches for missing sections. The last search shows that a section that was not
    // provisioned is still saved.
    EXPECT_NE(saved.find("<options>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("<general>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("<audio>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<rtp_options>"), std::string::npos) << saved;
}

TEST_F(Provisioning, EveryFailureHasItsBoxAndWrongDocumentsNone)
{
    // Nothing is expected to listen on this port, so the connection itself fails and the box shows
    // curl's code 7 instead of an HTTP status.
    std::string closed = "https://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/x";
    Main().SetRoutes({{.target = "/forbidden", .status = 403},
                      {.target = "/missing", .status = 404},
                      {.target = "/capital", .status = 200, .body = "<Options><general/></Options>"},
                      {.target = "/junk", .status = 200, .body = "not a document"},
                      {.target = "/empty", .status = 200, .body = ""},
                      {.target = "/oops", .status = 500}});
    // Seven addresses give four boxes. The wrong root, the junk and the empty body arrive with
    // status 200 and are passed over silently; 403, 404, 500 and the refused connection are each
    // reported, in list order.
    for (const char* path : {"/forbidden", "/missing", "/capital", "/junk", "/empty", "/oops"})
        AddUrl(Main().BaseUrl() + path);
    AddUrl(closed);
    provision.significantSections = "general";

    EXPECT_FALSE(provision.Fetch(options));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                               "error error_provision_failed code=403 text=access forbidden",
                               "error error_provision_failed code=404 text=no settings for you",
                               "error error_provision_failed code=500 text=unknown error",
                               "error error_provision_failed code=7 text=unknown error",
                           }));
    EXPECT_FALSE(options.general.IsTransient());
    // All six requests arrived, so neither an error status nor a wrong document ends the walk
    // through the list. The seventh address belongs to no server.
    EXPECT_EQ(NewRequests(Main(), 6).size(), 6u);
}

TEST_F(Provisioning, UrlCarriesUserAndDigestAndCredentialsFollowTheRememberedLogin)
{
    Main().SetRoutes({{.target = "/p", .status = 200, .body = kDocument}});
    // The placeholder for the user stands here twice, to show that each occurrence is replaced.
    AddUrl(Main().BaseUrl() + "/p?u=[user]&again=[user]&d=[pass]");
    provision.preference.user = "ann";
    provision.preference.password = "secret";
    struct Case {
        const char* name;
        bool useAuthentication;
        bool remember;
        const char* authorization;
    } cases[] = {
        {"no credentials", false, false, ""},
        {"the preferences' login", true, false, "Basic YW5uOnNlY3JldA=="},  // ann:secret
        {"the remembered login", true, true, "Basic Ym9iOmh1bnRlcjI="},     // bob:hunter2
    };
    // The remembered login is present in all three rows, so the second row shows that it is
    // ignored while rememberUsernamePassword is false.
    options.provision.username = "bob";
    options.provision.password = "hunter2";
    for (const Case& c : cases) {
        provision.preference.useAuthentication = c.useAuthentication;
        options.provision.rememberUsernamePassword = c.remember;
        EXPECT_TRUE(provision.Fetch(options)) << c.name;
    }
    // Each Fetch ends at its first address and sends one request, so request number i belongs to
    // row i.
    auto requests = NewRequests(Main(), 3);
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        // The URL is the same in all rows: its user and digest come from the preferences even in
        // the third row, where the header carries the remembered login.
        EXPECT_EQ(requests[i].target, "/p?u=ann&again=ann&d=5EBE2294ECD0E0F08EAB7690D2A6EE69");
        EXPECT_EQ(requests[i].Header("Authorization"), cases[i].authorization);
    }
    // The expanded URL, which holds the digest, is never logged.
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("5EBE2294"), std::string::npos) << line;
}

TEST_F(Provisioning, SecretsGoOnlyToHttpsUrls)
{
    Plain().SetRoutes({{.target = "/p", .status = 200, .body = kDocument}});
    Main().SetRoutes({{.target = "/p", .status = 200, .body = kDocument}});
    // Either a password digest in the URL or the use of credentials is enough to refuse a plain
    // address. A user name alone does not count as a secret and is sent.
    struct Case {
        const char* name;
        std::string url;
        bool useAuthentication;
        bool fetched;
    } cases[] = {
        {"digest over http", Plain().BaseUrl() + "/p?d=[pass]", false, false},
        {"credentials over http", Plain().BaseUrl() + "/p", true, false},
        {"user name alone over http", Plain().BaseUrl() + "/p?u=[user]", false, true},
        {"digest over https", Main().BaseUrl() + "/p?d=[pass]", true, true},
    };
    provision.preference.user = "ann";
    provision.preference.password = "secret";
    provision.significantSections = "audio";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        ClearLines();
        // With the list emptied, the address of the row is again the first one, which the log line
        // below names as base URL 1.
        provision.baseUrls.Clear();
        AddUrl(c.url);
        provision.preference.useAuthentication = c.useAuthentication;
        EXPECT_EQ(provision.Fetch(options), c.fetched);
        if (c.fetched) {
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            // A refusal looks like any other failure to the user: the same box, here with code 1.
            // The reason is found in the log.
            EXPECT_EQ(boxes.shown,
                      std::vector<std::string>{"error error_provision_failed code=1 text=unknown error"});
            EXPECT_TRUE(Logged("0 Provisioning: base URL 1 is not https; its credentials are not sent."));
        }
    }
    // Only the one plain URL without secrets was asked.
    auto plain = NewRequests(Plain(), 1);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].target, "/p?u=ann");
}

TEST_F(Provisioning, StartUpLoopAsksAgainAfterEveryFailureAndCancelExits)
{
    // The 401 address fails however often it is asked, so the loop can be left only through the
    // dialog.
    Main().SetRoutes({{.target = "/ok", .status = 200, .body = kDocument}, {.target = "/no", .status = 401}});
    provision.significantSections = "general";
    // The row "failure asks again" runs like this: the first fetch uses the remembered login
    // without asking and gets 401; the dialog is answered with true and the next fetch fails too;
    // the second dialog is answered with false. That makes two questions, one exit command and the
    // result false.
    struct Case {
        const char* name;
        bool userInput;
        bool remembered;  // a remembered user name with automatic login
        std::string url;
        std::vector<bool> answers;
        bool result;
        int asked;
        int exits;
    } cases[] = {
        {"no user input: nothing", false, false, "/ok", {}, true, 0, 0},
        {"asked, then fetched", true, false, "/ok", {true}, true, 1, 0},
        {"remembered: silent", true, true, "/ok", {}, true, 0, 0},
        {"no base URL: silent", true, true, "", {}, true, 0, 0},
        {"failure asks again", true, true, "/no", {true, false}, false, 2, 1},
        {"cancelled at once", true, false, "/ok", {false}, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMainWindow window;
        // One answer is queued for each expected question, so the number of answers in a row must
        // equal its asked value.
        for (bool answer : c.answers)
            window.answers.push_back([answer] { return answer; });
        provision.baseUrls.Clear();
        // An empty url means no base URL at all; adding it would give the bare address of the
        // server instead.
        if (!c.url.empty())
            AddUrl(Main().BaseUrl() + c.url);
        provision.preference.userInputAuthentication = c.userInput;
        options.provision.username = c.remembered ? "bob" : "";
        options.provision.loginAutomatically = c.remembered;
        EXPECT_EQ(RunStartupProvisioning(provision, options, &window), c.result);
        EXPECT_EQ(window.asked, c.asked);
        EXPECT_EQ(window.commands.size(), static_cast<size_t>(c.exits));
        if (c.exits)
            EXPECT_EQ(window.commands.back(), std::make_pair(kCommandExit, 0L));
    }
}

TEST_F(Provisioning, AutomaticLoginCarriesTheRememberedUserIntoTheUrl)
{
    Main().SetRoutes({{.target = "/p", .status = 200, .body = kDocument}});
    // The preferences' user and password are not set here, so both the name and the digest in the
    // request must come from the remembered login. Without remembered values the fetch has nothing
    // to put in.
    AddUrl(Main().BaseUrl() + "/p?u=[user]&d=[pass]");
    provision.preference.userInputAuthentication = true;
    provision.significantSections = "general";
    options.provision.rememberUsernamePassword = true;
    options.provision.username = "bob";
    options.provision.password = "secret";
    options.provision.loginAutomatically = true;
    RecordingMainWindow window;
    EXPECT_TRUE(RunStartupProvisioning(provision, options, &window));
    EXPECT_EQ(window.asked, 0);
    auto requests = NewRequests(Main(), 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/p?u=bob&d=5EBE2294ECD0E0F08EAB7690D2A6EE69");
}

}  // namespace
