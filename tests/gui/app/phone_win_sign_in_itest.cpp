// The main window signs in to a fake account service on 127.0.0.1 over HTTPS: the login at start, the
// test-call contact, the retry countdown after a failed exchange, a refusal, a profile that keeps no
// password, and sign-out.
#include <gtest/gtest.h>
#include <wx/xml/xml.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/page_sign_up.h"
#include "desktop_fixture.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "foundation/worker_thread.h"
#include "skin/command_events.h"
#include "foundation/xml_document.h"
#include "https_test_server.h"
#include "main_window_fixture.h"
#include "required_programs.h"
#include "test_ca.h"
#include "web/account_service_jobs.h"
#include "web/web_deployment.h"

using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;
using Route = HttpsTestServer::Route;

// One constant serves as the deployment's setting and as the number expected in the contact list,
// so the two cannot drift apart.
constexpr const char* kTestCallAddress = "sip:echo@127.0.0.1";

// The window with the sign-in area, the sign-in page with its three panels, and the texts.
std::string SignInSkin()
{
    std::string text = kMainWindowSkin;
    // The "SignUp" area goes inside the main dialog, in front of "Client", while the page itself
    // is appended as a dialog of its own. Only its "Input" panel starts visible; "Login" and
    // "Retry" are hidden, so seeing one of them means that the page has switched.
    text.insert(text.find(R"(<Static name="Client")"),
                R"(<Static name="SignUp" left="0" top="0" width="420" height="300"/>
      )");
    return text + R"(
    <Dialog name="Dialog.SignUp" width="420" height="300" brush="Back">
      <Static name="Input" left="0" top="0" width="420" height="200">
        <Native name="SignUp.User" class="wxTextCtrl" left="10" top="10" width="200" height="24"/>
        <Native name="SignUp.Pass" class="wxTextCtrl" left="10" top="40" width="200" height="24"/>
        <Button name="SignUp.Auto" left="10" top="70" width="20" height="20" brush="Face" event="Special.Check"/>
        <Button name="SignUp.Save" left="10" top="100" width="20" height="20" brush="Face" event="Special.Check"/>
        <Button name="SignUp.Login" left="10" top="130" width="80" height="24" brush="Face"/></Static>
      <Static name="Login" left="0" top="0" width="420" height="200" hidden="1">
        <Button name="SignUp.Abort" left="10" top="130" width="80" height="24" brush="Face"/></Static>
      <Static name="Retry" left="0" top="200" width="420" height="100" hidden="1">
        <Static name="Static.SignUp.Retry" left="10" top="10" width="300" height="20" style="Text"/></Static>
    </Dialog>)";
}

// The retry text is a template: with 29 seconds left, {retry} gives "Retry in 29 s", which the
// countdown test compares word for word.
constexpr const char* kLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<literals used_language="english" used_lang="en">
  <texts>
    <error_signup>The sign-in failed. Check your user name and password.</error_signup>
    <error_network>The network failed.</error_network>
    <error_authorization_failed>Wrong name or password.</error_authorization_failed>
  </texts>
  <dialogs>
    <Static.SignUp.Retry>Retry in {retry} s</Static.SignUp.Retry>
  </dialogs>
</literals>)";

constexpr const char* kSuccess = R"(<?xml version="1.0" encoding="UTF-8"?>
<response>
  <status>success</status>
  <account><name>Kavrin</name><username>ann</username><password>pw</password><host>127.0.0.1</host>
    <register_on_startup>0</register_on_startup></account>
  <services><mails/></services>
  <countries><country><id>49</id><iso>DE</iso><name>Germany</name></country></countries>
</response>)";

// All tests talk to one HTTPS server that outlives them, so each sets its own routes and counts
// only the requests made since its own SetUp. The fixture's window does the signing in; the tests
// pump events until the reply has arrived and been handled.
class SignIn : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The set-up of a suite runs again when the tests are repeated in one process. The peer of
        // the first round is kept.
        if (s_peer)
            return;
        // One peer for the program: Python takes a while to start. Destroyed at exit.
        static Peer peer;
        s_peer = &peer;
        std::string root = peer.dir.Path().string();
        std::filesystem::create_directories(root + "/ca");
        std::filesystem::create_directories(root + "/service");
        peer.ca = std::make_unique<TestCa>(root + "/ca");
        // The result is only noted here. SetUp judges it after checking for python3, so a machine
        // without Python is not reported as a server that failed to start.
        peer.started = peer.server.Start(root + "/service", peer.ca.get());
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_PROGRAMS("python3");
        ASSERT_TRUE(s_peer->started) << s_peer->server.Error();
        CSkin::DeleteWindow("Dialog.Phone");
        ASSERT_TRUE(LoadSkin(SignInSkin()));
        // The language is read from the skin's files, so the file has to be added before
        // LoadLanguage asks for it.
        skin->AddFile("language.strings.english.xml", kLanguage);
        ASSERT_TRUE(LoadLanguage("english"));
        // The service's location is the deployment's setting, read as the program reads it.
        WriteSettingsFile("Deployment.xml", "<deployment><account_service_url>" + Server().BaseUrl() +
                                                "/</account_service_url><ca_file>" + s_peer->ca->CaFile() +
                                                "</ca_file><test_call_address>" + kTestCallAddress +
                                                "</test_call_address></deployment>");
        // The deployment is loaded and the jobs are registered before any test opens its window,
        // because a window with automatic sign-in posts its login at the start.
        CWebDeployment::Load();
        RegisterAccountServiceJobs();
        // The server's list keeps the requests of earlier tests. If it holds four by now, this
        // test's own begin at index 4.
        m_seen = Server().Requests().size();
    }
    void TearDown() override
    {
        // The window goes first, so that nothing can start another login while the running jobs
        // are waited for.
        MainWindowTest::TearDown();
        // A login still under way ends before the process's exit tears its TLS library down.
        EXPECT_TRUE(WaitForRunningJobs(std::chrono::seconds(20)));
        // The deployment is shared by the whole process. It goes back to its defaults last, when
        // the jobs that might read it have been waited for.
        CWebDeployment::Set(CWebDeployment());
    }

    static HttpsTestServer& Server() { return s_peer->server; }
    // Answers every login with `route`, and the profile upload that follows a sign-in with success.
    static void AnswerLogins(Route route)
    {
        // Logins and profile uploads go to the same path, so the request type is what tells the
        // two routes apart. The route is taken by value because these two fields are overwritten;
        // a caller sets only the status and the body.
        route.target = "/request.php";
        route.requestType = "login";
        Server().SetRoutes({route,
                            {.target = "/request.php",
                             .body = "<response><status>success</status></response>",
                             .requestType = "profile"}});
    }
    // The settings of a profile; `extra` holds more of its keys.
    void OpenWithProfile(const std::string& profile)
    {
        Open(kAliceAccount, "", "<profile>" + profile + "</profile>");
    }
    // The logins of this test so far (a sign-in is followed by the profile's upload).
    std::vector<HttpsTestServer::Request> Requests()
    {
        std::vector<HttpsTestServer::Request> all = Server().Requests();
        std::vector<HttpsTestServer::Request> logins;
        // A successful sign-in can add two requests to the server's list, a login and a profile
        // upload. Only the login is returned, so a size of 2 means two sign-ins.
        for (size_t i = m_seen; i < all.size(); ++i)
            if (all[i].body.find("<type>login</type>") != std::string::npos)
                logins.push_back(all[i]);
        return logins;
    }
    // The sign-in server's replies take longer than the engine's events.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        return MainWindowTest::PumpUntil(done, limit);
    }
    CPageSignUp* Page() { return main->GetSignUpPage(); }
    bool PanelShown(const char* name)
    {
        CWindow* panel = Page()->GetSkin()->FindChild(name);
        // A panel that the skin lacks counts as not shown. The page itself must exist.
        return panel && panel->IsShown();
    }
    std::string RetryText() { return ToUtf8(Page()->GetSkin()->FindChild("Static.SignUp.Retry")->GetText()); }
    // The contacts as "display phone account".
    Texts Contacts()
    {
        Texts seen;
        CContacts& contacts = phone->GetContacts();
        for (size_t i = 0; i < contacts.GetCount(); ++i) {
            CContact* contact = contacts.Item(i);
            seen.push_back(ToUtf8(contact->GetDisplayName() + " " + contact->GetPhone() + " " + contact->GetAccount()));
        }
        return seen;
    }

private:
    // Members are destroyed in reverse order: the server ends first, then the certificate
    // authority it was started with, and last the directory in which both keep their files.
    struct Peer {
        TempDir dir;
        std::unique_ptr<TestCa> ca;
        HttpsTestServer server;
        bool started = false;
    };
    static inline Peer* s_peer = nullptr;
    size_t m_seen = 0;
};

constexpr const char* kAutomaticProfile =
    "<phone>Ann@Example.ORG</phone><password>pw</password><auto_login>1</auto_login>"
    "<save_password>1</save_password>";

TEST_F(SignIn, AtStartTheLoginIsPostedAndSuccessAddsTheTestCallContactOnce)
{
    // The route must be set before the window opens, since opening it is what sends the login.
    AnswerLogins({.body = kSuccess});
    OpenWithProfile(kAutomaticProfile);
    ASSERT_NE(Page(), nullptr);
    // Both conditions are needed: the server records the request before the window has handled the
    // reply, and the contact appears only after that.
    ASSERT_TRUE(PumpUntil([&] { return !Requests().empty() && !Contacts().empty(); })) << Requests().size();

    HttpsTestServer::Request request = Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/request.php");
    EXPECT_EQ(request.Header("Content-Type"), "text/xml");
    CxmlDocument body;
    body.LoadBytes(request.body.data(), request.body.size());
    ASSERT_NE(body.GetRoot(), nullptr) << request.body;
    EXPECT_EQ(body.GetRoot()->GetName(), "request");
    Texts children;
    // Text nodes between the elements are skipped. The comparison below fixes the names, the
    // values and also the order of the elements.
    for (wxXmlNode* child = body.GetRoot()->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE)
            children.push_back(ToUtf8(child->GetName() + "=" + child->GetNodeContent()));
    EXPECT_EQ(children, (Texts{"type=login", "login=ann@example.org", "password=pw", "version=1.15.6357",
                               "phone=Kavrin Quorvel", "os=linux"}));

    EXPECT_EQ(Contacts(), Texts{std::string("Kavrin Test Call ") + kTestCallAddress + " Kavrin"});
    EXPECT_NE(ReadSettingsFile("Contacts.xml").find("Kavrin Test Call"), std::string::npos);
    EXPECT_FALSE(Page()->IsShown()) << "the start page follows";
    EXPECT_EQ(ToUtf8(phone->GetOptions().specialAccount.GetName()), "Kavrin");
    EXPECT_EQ(phone->GetCountries().GetCount(), 1u);

    // The menu's sign-in shows the form; its button signs in again, and the book is not empty any more.
    Click(kCommandSignIn);
    ASSERT_TRUE(Page()->IsShown());
    EXPECT_TRUE(PanelShown("Input"));
    // The same command does two things: with the page hidden it only brings up the form, and with
    // the form showing it sends the login.
    Click(kCommandSignIn);
    EXPECT_TRUE(PanelShown("Login"));
    // The second request is counted while its reply is still on the way, so the wait also includes
    // the page closing.
    ASSERT_TRUE(PumpUntil([&] { return Requests().size() == 2 && !Page()->IsShown(); }))
        << Requests().size();
    // The second success finds a contact in the book and adds no other.
    EXPECT_EQ(Contacts().size(), 1u);
    EXPECT_EQ(answers->unexpected, 0);
}

TEST_F(SignIn, AFailedExchangeCountsDownFromTwentyNineAndTriesAgainThirtyTicksLater)
{
    AnswerLogins({.status = 500, .body = "busy"});
    OpenWithProfile(kAutomaticProfile);
    ASSERT_TRUE(PumpUntil([&] { return PanelShown("Retry"); })) << Requests().size();
    CDelaySignup* countdown = Page()->GetRetryTimer();
    ASSERT_NE(countdown, nullptr);
    // The ticks come from the test, not from the clock.
    countdown->Stop();
    EXPECT_EQ(RetryText(), "Retry in 29 s");
    EXPECT_EQ(ToUtf8(GetTagMap().Get("{error_code}")), "500");
    EXPECT_EQ(Requests().size(), 1u);

    Texts shown;
    // The loop makes every tick but the last. The text already says 29 before the first tick and
    // still says 29 after it; the 29th tick shows 1.
    for (int tick = 1; tick < kSignUpRetryTicks; ++tick) {
        countdown->Notify();
        shown.push_back(RetryText());
    }
    Texts expected;
    for (int left = 29; left >= 1; --left)
        expected.push_back("Retry in " + std::to_string(left) + " s");
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(SaveScreenshot(main, "sign_in_retry").empty());
    Pump();
    EXPECT_EQ(Requests().size(), 1u) << "nothing before the thirtieth tick";

    // The server's answer changes before the last tick, because that tick starts the new login.
    AnswerLogins({.body = kSuccess});
    // The page lets go of its timer during this call, so `countdown` must not be used afterwards.
    countdown->Notify();  // the last: it asks for the sign-in and goes
    EXPECT_EQ(Page()->GetRetryTimer(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Requests().size() == 2 && !Page()->IsShown(); }));
    EXPECT_EQ(Contacts().size(), 1u);
}

TEST_F(SignIn, ARefusalShowsTheErrorAndTheInputPanel)
{
    AnswerLogins({.body = "<response><status>wrong</status></response>"});
    // A start without the automatic sign-in, so that the answer is set before the box can come.
    OpenWithProfile(std::string(kAutomaticProfile) + "<dont_signup>1</dont_signup>");
    // The flag has done its work once the window is open. Left set, it would stand in the way of
    // the sign-in sent below.
    phone->GetOptions().profile.dontSignup = false;
    std::vector<wxString> message;
    // A handler of its own is needed because the message can be read only while the box exists. It
    // takes the lines before EndModal and also notes the dialog's name, which the wait below looks
    // for.
    answers->Add([&](wxDialog* dialog) {
        answers->seen.push_back(ModalAnswers::NameOf(dialog));
        if (auto* box = dynamic_cast<CMessageDlg*>(dialog))
            message = box->GetLines();
        dialog->EndModal(kCommandAffirmative);
    });
    PostCommandInt(main, kCommandSignIn, 1);
    ASSERT_TRUE(PumpUntil([&] { return !answers->seen.empty(); }));
    EXPECT_EQ(answers->seen, Texts{"Dialog.Error"});
    // The box holds its message as separate lines. Joining them with spaces makes the comparison
    // independent of where the text was wrapped.
    wxString text;
    for (const wxString& line : message)
        text += (text.empty() ? "" : " ") + line;
    EXPECT_EQ(ToUtf8(text), "The sign-in failed. Check your user name and password.");
    // The wait ends as soon as the box has been seen, inside its modal loop. The page changes its
    // panels after that, so the remaining events are run first.
    Pump();
    EXPECT_TRUE(PanelShown("Input"));
    EXPECT_FALSE(PanelShown("Login"));
    EXPECT_FALSE(SaveScreenshot(main, "sign_in_refused").empty());
    // A refusal starts no countdown, unlike the failed exchange with status 500: only the user can
    // correct a wrong name or password.
    EXPECT_EQ(Page()->GetRetryTimer(), nullptr);
    EXPECT_EQ(answers->unexpected, 0);
}

TEST_F(SignIn, WithoutAKeptPasswordNothingIsSentAndTheFormWaits)
{
    // A login would succeed if one were sent, so an empty request list at the end cannot be
    // explained by a failing server.
    AnswerLogins({.body = kSuccess});
    OpenWithProfile("<phone>ann</phone><auto_login>1</auto_login><save_password>0</save_password>"
                    "<dont_signup>1</dont_signup>");
    // dont_signup keeps the start quiet; the menu's sign-in of a later start is what the test sends.
    phone->GetOptions().profile.dontSignup = true;
    // A password left in memory must not be used either: with save_password at 0, the sign-in
    // empties it in the profile and in the form.
    phone->GetOptions().profile.password = "typed earlier";
    PostCommandInt(main, kCommandSignIn, 1);
    Pump();
    ASSERT_TRUE(Page()->IsShown());
    EXPECT_TRUE(PanelShown("Input"));
    // The cast gives null if the control is missing or is not a text field, and the assertion
    // catches both.
    auto* password = wxDynamicCast(main->FindWindow("SignUp.Pass"), wxTextCtrl);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(ToUtf8(password->GetValue()), "");
    EXPECT_EQ(ToUtf8(phone->GetOptions().profile.GetPassword()), "");
    EXPECT_FALSE(phone->GetOptions().profile.dontSignup.Get());
    // Asking for the sign-in clears the flag and saves that at once, although no login is sent.
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<dont_signup>0</dont_signup>"), std::string::npos);
    // The condition never holds, so this keeps handling events for the full 300 ms. A login posted
    // by mistake gets time to reach the server before the list is checked.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(SignIn, SignOutClearsTheServiceAccountAndBringsBackTheForm)
{
    AnswerLogins({.body = kSuccess});
    OpenWithProfile(kAutomaticProfile);
    // The sign-out needs a finished sign-in: the account is taken and the page has closed.
    // Otherwise the checks below could pass without the command having done anything.
    ASSERT_TRUE(PumpUntil([&] { return phone->GetOptions().specialAccount.IsConfigured() && !Page()->IsShown(); }));
    Click(1003);
    EXPECT_FALSE(phone->GetOptions().specialAccount.IsConfigured());
    EXPECT_TRUE(Page()->IsShown());
    EXPECT_TRUE(PanelShown("Input"));
}

}  // namespace
