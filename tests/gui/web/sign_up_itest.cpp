// Sign-up and sign-in against a real HTTPS peer: the request on the wire as the launchers start
// it, every kind of reply sorted into the owner's commands with their tags and log line, and an
// owner that closed before the reply arrived.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "account_service_doubles.h"
#include "account_service_fixture.h"
#include "foundation/profile.h"
#include "foundation/service_jobs.h"
#include "web/account_service_jobs.h"
#include "web/lost_password_thread.h"
#include "web/sign_up_thread.h"

namespace {

using Route = HttpsTestServer::Route;

// Carries all three sections a sign-in reply can have, with the account element capitalised to
// show that its letter case does not matter. The 503 and closed-owner cases reuse it, because a
// reply this full would otherwise produce every command.
constexpr const char* kFullReply = R"(<?xml version="1.0" encoding="UTF-8"?>
<response>
  <status>success</status>
  <Account><username>alice</username><password>pw</password><xcap_contact>https://x.example/</xcap_contact></Account>
  <services><mails><service><flag>1</flag><service_name>Mail</service_name></service></mails></services>
  <countries><country><id>49</id><iso>DE</iso><name>Germany</name></country></countries>
</response>)";

// Adds nothing to the fixture and only gives these tests their own suite name.
class SignUps : public AccountServiceJobs {};

TEST_F(SignUps, LaunchersSendTheCommonElementsInOrderWithoutCredentials)
{
    // Both launchers share one signature, so one loop can drive them. The sole difference expected
    // on the wire is the text of the type element.
    struct Case {
        const char* name;
        bool (*start)(CProfile&, wxWindow*);
        const char* type;
    } cases[] = {{"sign-in", StartServiceLogin, "login"}, {"sign-up", StartServiceSignUp, "register"}};
    RegisterAccountServiceJobs();
    // Runs on across the cases because the server's record of requests does too: sign-in is
    // request 1 and sign-up request 2.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
        CProfile profile;
        // Mixed case on purpose. The request below must carry the same name in lower case.
        profile.phone = "Alice@Example.ORG";
        profile.password = "pw";
        auto owner = std::make_unique<RecordingOwner>();
        ASSERT_TRUE(c.start(profile, owner.get()));
        // The launcher returns before the exchange is over, and the first command reaching the
        // owner is the sign that it ended.
        ASSERT_TRUE(PumpUntil([&] { return !owner->commands.empty(); }));
        EXPECT_EQ(owner->Ids(), std::vector<int>{kCommandSignedIn});

        CxmlDocument body;
        HttpsTestServer::Request request = NthRequest(Main(), ++sent, body);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/request.php");
        EXPECT_EQ(request.Header("Content-Type"), "text/xml");
        // A count of one shows that the XML type replaced libcurl's default type for a POST and
        // was not sent beside it.
        EXPECT_EQ(request.HeaderCount("Content-Type"), 1);
        // Name and password travel as elements of the body, so no authorization header may appear
        // as well.
        EXPECT_EQ(request.HeaderCount("Authorization"), 0);
        EXPECT_EQ(request.body.rfind(R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0u) << request.body;
        ASSERT_NE(body.GetRoot(), nullptr);
        EXPECT_EQ(body.GetRoot()->GetName(), "request");
        // Compares names, texts and order together, so an added, missing or moved element fails
        // the test.
        EXPECT_EQ(ChildrenOf(body.GetRoot()), (ElementList{{"type", c.type},
                                                           {"login", "alice@example.org"},
                                                           {"password", "pw"},
                                                           {"version", "1.15.6357"},
                                                           {"phone", "Kavrin Quorvel"},
                                                           {"os", "linux"}}));
    }
}

TEST_F(SignUps, RepliesBecomeTheOwnersCommandsInOrder)
{
    // One command as the owner receives it. The integer tells two failures with the same id apart:
    // 0 when the service answered but did not accept, 1 when the exchange itself failed.
    struct Expected {
        int id;
        long integer;
        std::string text;
        std::string element;  // the name of the detached element carried, empty for none
    };
    // The letter case of Status and Account is ignored but that of the root is not, so a reply
    // under <Response> counts as refused. An account element is passed on only with a success
    // status, and 1102 comes last, after the data it relies on has been delivered.
    struct Case {
        const char* name;
        Route route;
        std::vector<Expected> commands;
        std::string errorCode;
        std::string errorText;
        const char* logged;  // a level-3 line, or null for none of the job's
    } cases[] = {
        {"success with all three, Account in capitals",
         {.body = kFullReply},
         {{1149, 0, "", "Account"}, {1150, 0, "", "services"}, {1151, 0, "", "countries"}, {1102, 0, "", ""}},
         "200", "The network failed.", nullptr},
        {"success with only the account, Status in capitals",
         {.body = "<response><Status>success</Status><account><username>a</username></account></response>"},
         {{1149, 0, "", "account"}, {1102, 0, "", ""}}, "200", "The network failed.", nullptr},
        {"success with nothing", {.body = "<response><status>success</status></response>"}, {{1102, 0, "", ""}},
         "200", "The network failed.", nullptr},
        {"exist", {.body = "<response><status>exist</status></response>"}, {{1183, 0, "Wizard.SignUp.Exist", ""}},
         "200", "That account exists already.", nullptr},
        {"refused", {.body = "<response><status>no</status><account/></response>"}, {{1101, 0, "", ""}}, "200",
         "Wrong name or password.", nullptr},
        {"no status", {.body = "<response><account/></response>"}, {{1101, 0, "", ""}}, "200",
         "Wrong name or password.", nullptr},
        {"root in other letter case", {.body = "<Response><status>success</status><account/></Response>"},
         {{1101, 0, "", ""}}, "200", "Wrong name or password.", nullptr},
        {"not XML", {.body = "<html><body>maintenance"}, {{1101, 0, "", ""}}, "200", "Wrong name or password.",
         nullptr},
        {"empty body", {.body = ""}, {{1101, 0, "", ""}}, "200", "Wrong name or password.", nullptr},
        {"503", {.status = 503, .body = kFullReply}, {{1101, 1, "", ""}}, "503", "The network failed.",
         "3 Failed to signup, http error: 503"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table leaves the target out, which is why the loop takes each case by non-const
        // reference.
        c.route.target = "/request.php";
        Main().SetRoutes({c.route});
        // Log lines collect across cases. Without this the check for an expected or absent line
        // could be decided by an earlier case.
        ClearLines();
        RecordingOwner owner;
        CSignUpThread job(&owner, "alice", "pw", "login");
        // The job is stepped by hand on the test's thread, which keeps the order fixed. Run()
        // gives 0 even for the 503, so its result says nothing about the exchange.
        EXPECT_EQ(job.Run(), 0);
        EXPECT_FALSE(job.OnComplete());
        // OnComplete only queues the commands, and the owner sees none of them until the queue is
        // handled here.
        HandleQueuedCommands();
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(owner.commands.size(), c.commands.size());
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const RecordingOwner::Command& got = owner.commands[i];
            EXPECT_EQ(got.id, c.commands[i].id) << i;
            EXPECT_EQ(got.integer, c.commands[i].integer) << i;
            EXPECT_EQ(got.text, c.commands[i].text) << i;
            if (c.commands[i].element.empty()) {
                EXPECT_EQ(got.element, nullptr) << i;
                continue;
            }
            // The pointer must be there before its name is read, so this check ends the test where
            // the others carry on.
            ASSERT_NE(got.element, nullptr) << i;
            EXPECT_EQ(ToUtf8(got.element->GetName()), c.commands[i].element);
            // Detached: the reply, deleted with the job, no longer owns it.
            EXPECT_EQ(got.element->GetParent(), nullptr);
        }
        EXPECT_EQ(Tag("{error_code}"), c.errorCode);
        EXPECT_EQ(Tag("{error_text}"), c.errorText);
        // Works both ways: the line must be present for the 503 and absent in every other case.
        EXPECT_EQ(Logged("3 Failed to signup, http error: 503"), c.logged != nullptr);
    }
    // The account element arrives whole.
    Main().SetRoutes({{.target = "/request.php", .body = kFullReply}});
    RecordingOwner owner;
    CSignUpThread job(&owner, "alice", "pw", "register");
    job.Run();
    job.OnComplete();
    HandleQueuedCommands();
    ASSERT_FALSE(owner.commands.empty());
    ASSERT_NE(owner.commands[0].element, nullptr);
    // The children must still be attached to the element after it was taken out of the reply.
    EXPECT_EQ(ChildrenOf(owner.commands[0].element.get()),
              (ElementList{{"username", "alice"}, {"password", "pw"}, {"xcap_contact", "https://x.example/"}}));
}

TEST_F(SignUps, AnOwnerClosedBeforeTheReplyHearsNothing)
{
    // Destroyed outright, or closing (its skin already gone); the reply would post every command.
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closing");
        // Each way of closing meets a good reply and a 503, four runs in all, since success and
        // failure end in different commands.
        for (const Route& route : {Route{.target = "/request.php", .body = kFullReply},
                                   Route{.target = "/request.php", .status = 503}}) {
            Main().SetRoutes({route});
            ClearLines();
            // A marker value. If OnComplete touched the tags for a closed owner, this text would
            // be gone afterwards.
            SetTag("{error_code}", "unset");
            auto owner = std::make_unique<RecordingOwner>();
            CSignUpThread job(owner.get(), "alice", "pw", "login");
            job.Run();
            // Falls between Run and OnComplete, so the reply has already arrived and only its
            // delivery is still open.
            if (destroyed)
                owner.reset();
            else
                owner->TakeSkin();
            EXPECT_FALSE(job.OnComplete());
            HandleQueuedCommands();
            // After an outright destruction there is no owner left to ask, and the tag and the log
            // are the only evidence.
            if (owner)
                EXPECT_TRUE(owner->commands.empty());
            EXPECT_EQ(Tag("{error_code}"), "unset");
            EXPECT_FALSE(Logged("3 Failed to signup, http error: 503"));
        }
    }
}

TEST_F(SignUps, TheAccountServiceIsAskedOnlyOverHttps)
{
    // Every request carries a password: a deployment that names a plain-HTTP service gets none.
    CWebDeployment deployment = CWebDeployment::Get();
    deployment.accountServiceUrl = FromUtf8(Plain().BaseUrl());
    // The change above was made to a local copy and takes effect only once it is set, so this must
    // come before the job is created.
    CWebDeployment::Set(deployment);
    // The route would answer with success, so the failure below can come only from the refusal to
    // ask.
    Plain().SetRoutes({{.target = "/request.php", .body = kFullReply}});
    RecordingOwner owner;
    CSignUpThread job(&owner, "alice", "pw", "login");
    // The job does accept the plain address, and the refusal comes later, when the transfer is
    // attempted.
    EXPECT_EQ(ToUtf8(job.GetUrl()), Plain().BaseUrl() + "/request.php");
    job.Run();
    // The status holds a libcurl code here and not an HTTP one, because no exchange took place.
    EXPECT_EQ(job.GetStatus(), CURLE_UNSUPPORTED_PROTOCOL);
    job.OnComplete();
    HandleQueuedCommands();
    ASSERT_EQ(owner.Ids(), std::vector<int>{kCommandSignInFailed});
    EXPECT_EQ(owner.commands[0].integer, kSignInExchangeFailed);
    // The password-restore request goes through a different class and must keep to the same rule.
    EXPECT_EQ(CLostPasswordThread::SendRequest("bob@x.example", kRequestPasswordRestore, job.GetDocument()),
              CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(NewRequests(Plain()).empty());
}

// Tells the test when the job machinery is done with the job.
class ObservedSignUp : public CSignUpThread {
public:
    // Keeps a reference to the caller's flag, so the flag has to outlive the job.
    ObservedSignUp(wxWindow* owner, bool& deleted) : CSignUpThread(owner, "alice", "pw", "login"), m_deleted(deleted)
    {
    }
    // The job reports its own deletion, the last thing that happens to it and so the point after
    // which no command can still be posted by it.
    ~ObservedSignUp() override { m_deleted = true; }

private:
    bool& m_deleted;
};

TEST_F(SignUps, AnOwnerDestroyedWhileTheJobRunsOnItsThreadHearsNothing)
{
    Main().SetRoutes({{.target = "/request.php", .body = kFullReply}});
    bool deleted = false;
    auto owner = std::make_unique<RecordingOwner>();
    // The raw pointer is handed over, and the job machinery deletes the job when it is finished.
    ASSERT_TRUE(RunWorker(new ObservedSignUp(owner.get(), deleted)));
    // The completion runs only in the pump below, so the owner is surely gone by then.
    owner.reset();
    // The wait is for the deletion because no owner is left whose commands could show the end.
    ASSERT_TRUE(PumpUntil([&] { return deleted; }));
    HandleQueuedCommands();
    // Proves that the job really ran and asked the service, so the silence is not that of a job
    // that never started.
    EXPECT_EQ(NewRequests(Main(), 1).size(), 1u);
    EXPECT_EQ(Tag("{error_code}"), "unset");
}

}  // namespace
