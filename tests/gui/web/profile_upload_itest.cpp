// The profile upload and the lost-password request against a real HTTPS peer: the profile's keys
// in order with the avatar in Base64 and without service secrets, what an accepted upload changes
// and saves, the boxes of refusals, and the address sent exactly as typed.
#include <gtest/gtest.h>

#include <fstream>

#include "account_service_doubles.h"
#include "account_service_fixture.h"
#include "foundation/folders.h"
#include "foundation/profile.h"
#include "foundation/text_utils.h"
#include "run_shell.h"
#include "web/account_service_jobs.h"
#include "web/lost_password_thread.h"
#include "web/upload_profile_thread.h"

namespace {

using Route = HttpsTestServer::Route;

// Both service secrets contain the word "secret", while the two passwords below do not. That lets
// one search of the raw body for "secret" catch a leaked value as well as a leaked element name,
// without tripping over the service password, which is sent in plain text.
constexpr const char* kMailSecret = "mail-secret-7";
constexpr const char* kChatSecret = "chat-secret-9";
constexpr const char* kServicePassword = "svc-pw";
constexpr const char* kNewPassword = "npw-2";

const std::vector<std::string> kPersonKeys = {
    "ident",     "phone",      "display",    "avatar",     "first_name", "last_name",       "middle_name",
    "country",   "city",       "account",    "home_phone", "work_phone", "cell_phone",      "fax_number",
    "mails",     "social_networks", "instant_messangers"};

// Builds the expected element names in sending order. The 17 person keys take places 0 to 16 and
// the five fixed ones 17 to 21, so new_password is at 21. The optional password follows at 22, and
// avatar_data, if sent, is last. The index checks in the upload test depend on these places.
std::vector<std::string> ProfileKeys(bool withPassword, bool withAvatar)
{
    std::vector<std::string> keys = kPersonKeys;
    for (const char* key : {"state", "auto_login", "save_password", "dont_signup", "new_password"})
        keys.push_back(key);
    if (withPassword)
        keys.push_back("password");
    if (withAvatar)
        keys.push_back("avatar_data");
    return keys;
}

// Allocates one service entry and passes the pointer to the list, which is where it stays; the
// caller keeps no pointer to it.
void AddService(CServices& list, const char* name, const char* login, const char* secret)
{
    auto* service = new CService;
    service->flag = true;
    service->name = name;
    service->login = login;
    service->secret = secret;
    list.Add(service);
}

class ProfileUploads : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        for (const char* secret : {kMailSecret, kChatSecret, kServicePassword, kNewPassword})
            secrets.push_back(secret);
        // Every byte value, so that each Base64 group and the fill are exercised.
        avatarFile = home_.File("avatar.png");
        std::ofstream out(avatarFile, std::ios::binary);
        // As 37 is odd, i * 37 runs through all 256 values in each block of 256, and i / 256
        // shifts every block by one so that blocks differ. The length of 3001 is 3 * 1000 + 1,
        // which leaves one byte over and makes the encoding end in two fill characters.
        for (int i = 0; i < 3001; ++i)
            out.put(static_cast<char>((i * 37 + i / 256) & 0xff));
        out.close();

        CProfile& profile = model.options.profile;
        // Mixed case on purpose: the profile's phone must be sent and saved exactly like this,
        // whereas the login of the service account is lowered.
        profile.phone = "Alice@Example.ORG";
        profile.display = "Alice";
        profile.firstName = "Alice";
        profile.lastName = "Liddell";
        profile.country = "DE";
        profile.avatar = FromUtf8(avatarFile);
        profile.savePassword = true;
        profile.password = "pw";
        profile.newPassword = kNewPassword;
        AddService(profile.mails, "Mail", "alice@mail.example", kMailSecret);
        AddService(profile.instantMessengers, "Chat", "alice", kChatSecret);
    }

    // Builds a fresh job from the current profile. The tests call it after changing the profile
    // for a case, and use each job for one exchange.
    CUploadProfileThread MakeJob()
    {
        return CUploadProfileThread(model.options.profile, CWebDeployment::RequestUrl(), "Alice.Service",
                                    kServicePassword);
    }

    std::string avatarFile;
    RecordingPhoneModel model;
    RecordingBoxes boxes;
};

TEST_F(ProfileUploads, TheProfileGoesWithItsKeysInOrderTheAvatarAndNoServiceSecret)
{
    // The expected text comes from Python's encoder, so the code under test is not checked against
    // itself. It is written without a trailing newline, since the comparison is exact.
    std::string expectedAvatar = RunShell("python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode("
                                          "open(sys.argv[1], \"rb\").read()).decode())' " +
                                          avatarFile);
    // Without this, a reference encoder that printed nothing would only show up later as a
    // puzzling avatar mismatch.
    ASSERT_FALSE(expectedAvatar.empty());
    // A picture that cannot be read, because it is missing, is a folder or has no name, only drops
    // avatar_data. The avatar key itself remains and the upload still goes out.
    struct Case {
        const char* name;
        bool savePassword;
        std::string avatar;  // "file": the test's picture
        bool withAvatar;
    } cases[] = {
        {"password saved, avatar", true, "file", true},
        {"password not saved", false, "file", true},
        {"avatar names nothing", true, "/nonexistent/avatar.png", false},
        {"avatar names a folder", true, "/tmp", false},
        {"no avatar", true, "", false},
    };
    // Every upload is answered with 500, so no case is accepted. An accepted one would replace the
    // profile's password with the new one and spoil the check for "pw" in the next case.
    Main().SetRoutes({{.target = "/request.php", .status = 500}});
    RecordingMainWindow window(true);
    // A window without a skin counts as closing, and completion would then stop early; the checks
    // after the loop would pass without meaning anything.
    window.GiveSkin();
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.options.profile.savePassword = c.savePassword;
        model.options.profile.avatar = FromUtf8(c.avatar == "file" ? avatarFile : c.avatar);
        CUploadProfileThread job = MakeJob();
        job.Run();
        CxmlDocument body;
        HttpsTestServer::Request request = NthRequest(Main(), ++sent, body);
        EXPECT_EQ(request.target, "/request.php");
        EXPECT_EQ(request.HeaderCount("Authorization"), 0);
        ASSERT_NE(body.GetRoot(), nullptr);
        // The profile element appears with empty text because it holds only child elements; these
        // are compared separately below.
        EXPECT_EQ(ChildrenOf(body.GetRoot()), (ElementList{{"type", "profile"},
                                                           {"login", "alice.service"},
                                                           {"password", kServicePassword},
                                                           {"version", "1.15.6357"},
                                                           {"phone", "Kavrin Quorvel"},
                                                           {"os", "linux"},
                                                           {"profile", ""}}));
        const wxXmlNode* profile = ChildNamed(body.GetRoot(), "profile");
        EXPECT_EQ(NamesOf(profile), ProfileKeys(c.savePassword, c.withAvatar));
        // The numbers used on this list follow ProfileKeys: 1 is phone, 2 is display, 21 is
        // new_password and 22 is password.
        ElementList keys = ChildrenOf(profile);
        EXPECT_EQ(keys[1].second, "Alice@Example.ORG");
        EXPECT_EQ(keys[2].second, "Alice");
        // As the settings file holds them.
        EXPECT_EQ(ToUtf8(DecryptPassword(FromUtf8(ChildrenOf(profile)[21].second))), kNewPassword);
        // Place 22 holds the password only when it is saved. In the "password not saved" case
        // avatar_data moves up to 22, so the check must be skipped there.
        if (c.savePassword)
            EXPECT_EQ(ToUtf8(DecryptPassword(FromUtf8(keys[22].second))), "pw");
        if (c.withAvatar)
            EXPECT_EQ(keys.back().second, expectedAvatar);
        // The user's services go with their logins but without their secrets.
        const wxXmlNode* mail = ChildNamed(ChildNamed(profile, "mails"), "service");
        EXPECT_EQ(NamesOf(mail), (std::vector<std::string>{"flag", "service_name", "service_login"}));
        EXPECT_EQ(NamesOf(ChildNamed(ChildNamed(profile, "instant_messangers"), "service")),
                  (std::vector<std::string>{"flag", "service_name", "service_login"}));
        // Searches the raw body and not the parsed tree, so a secret would be found wherever it
        // was written.
        EXPECT_EQ(request.body.find("secret"), std::string::npos);
        EXPECT_FALSE(job.OnComplete());
    }
    // Nothing above was accepted: nothing changed, no box for a failed exchange.
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(model.calls.empty());
    EXPECT_EQ(ToUtf8(model.options.profile.password.Get()), "pw");
    EXPECT_TRUE(Logged("3 HTTP error 500"));
}

TEST_F(ProfileUploads, AnAcceptedUploadEstablishesItsPasswordEverywhere)
{
    // The established password is the new one if there is one, otherwise the current one: "npw-2"
    // in the first case, "pw" in the second.
    struct Case {
        const char* name;
        const char* newPassword;
        std::string established;
    } cases[] = {{"a new password", kNewPassword, kNewPassword}, {"no new password", "", "pw"}};
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    RecordingMainWindow window(true);
    window.GiveSkin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.calls.clear();
        // Must be set again for each case. The first accepted upload leaves "npw-2" here, and the
        // second case would then establish that instead of "pw".
        model.options.profile.password = "pw";
        model.options.profile.newPassword = c.newPassword;
        CUploadProfileThread job = MakeJob();
        // The password to establish is already known before the exchange; the profile takes it
        // over only on completion.
        EXPECT_EQ(ToUtf8(job.GetEstablishedPassword()), c.established);
        job.Run();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(ToUtf8(model.options.profile.password.Get()), c.established);
        EXPECT_EQ(ToUtf8(model.options.profile.newPassword.Get()), c.newPassword) << "left as it was";
        // The order is part of the contract: the options are saved, then the service account gets
        // its password, and last the settings are applied.
        EXPECT_EQ(model.calls, (std::vector<std::string>{"save", "service account password " + c.established,
                                                         "apply forced"}));
        // Saved after the change.
        COptions saved;
        // Reads the file into fresh options, so the values checked next can only come from disk
        // and not from the model in memory.
        saved.ExchangeFile(GetSettingsFolder() + COptions::kFileName, COptions::kRootName, false);
        EXPECT_EQ(ToUtf8(saved.profile.password.Get()), c.established);
        EXPECT_EQ(ToUtf8(saved.profile.GetPhone()), "Alice@Example.ORG");
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ProfileUploads, RefusalsShowTheirBoxAndChangeNothing)
{
    // With HTTP status 200, anything but a readable success shows the box, and the root name is
    // matched with its letter case. With status 500 the body is ignored, even one that says
    // success, and no box appears.
    struct Case {
        const char* name;
        Route route;
        std::vector<std::string> shown;
    } cases[] = {
        {"refused", {.body = "<response><status>error</status></response>"},
         {"error error_upload_profile code=200 text=The network failed."}},
        {"not XML", {.body = "Internal trouble"}, {"error error_upload_profile code=200 text=The network failed."}},
        {"root in other letter case", {.body = "<RESPONSE><status>success</status></RESPONSE>"},
         {"error error_upload_profile code=200 text=The network failed."}},
        {"server error", {.status = 500, .body = "<response><status>success</status></response>"}, {}},
    };
    RecordingMainWindow window(true);
    window.GiveSkin();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.route.target = "/request.php";
        Main().SetRoutes({c.route});
        boxes.shown.clear();
        CUploadProfileThread job = MakeJob();
        job.Run();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(boxes.shown, c.shown);
        EXPECT_EQ(ToUtf8(model.options.profile.password.Get()), "pw");
        EXPECT_TRUE(model.calls.empty());
    }
    // None of the cases may save, so the settings file must not even exist after them.
    EXPECT_FALSE(std::ifstream(ToUtf8(GetSettingsFolder() + COptions::kFileName)).good());
}

TEST_F(ProfileUploads, AClosingMainWindowHearsNothing)
{
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    // Covers both a destroyed frame and one that exists but has lost its skin. The server accepts
    // the upload each time, so an unchanged password can only mean that completion gave up because
    // of the window.
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closing");
        RecordingMainWindow window(true);
        window.GiveSkin();
        CUploadProfileThread job = MakeJob();
        job.Run();
        if (destroyed)
            window.DestroyFrame();
        else
            window.TakeSkin();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(ToUtf8(model.options.profile.password.Get()), "pw");
        EXPECT_TRUE(model.calls.empty());
    }
}

class ProfileUploadJobs : public AccountServiceJobs {
protected:
    void SetUp() override
    {
        AccountServiceJobs::SetUp();
        secrets.push_back(kServicePassword);
    }
};

TEST_F(ProfileUploadJobs, TheLauncherStartsTheUploadOnItsThread)
{
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    RegisterAccountServiceJobs();
    RecordingPhoneModel model;
    RecordingMainWindow window(true);
    window.GiveSkin();
    model.options.profile.phone = "alice";
    model.options.profile.password = "pw";
    // The new password is left empty in this profile, so "pw" is the password the calls below must
    // establish.
    ASSERT_TRUE(StartProfileUpload(model.options.profile, CWebDeployment::RequestUrl(), "alice.service",
                                   kServicePassword));
    // Completion arrives through the event loop, which has to be pumped here. Waiting for the
    // first recorded call is enough to expect all three, because one completion makes them
    // together before the condition is tested again.
    ASSERT_TRUE(PumpUntil([&] { return !model.calls.empty(); }));
    EXPECT_EQ(model.calls,
              (std::vector<std::string>{"save", "service account password pw", "apply forced"}));
    CxmlDocument body;
    NthRequest(Main(), 1, body);
    ASSERT_NE(body.GetRoot(), nullptr);
    EXPECT_EQ(ChildrenOf(body.GetRoot())[0].second, "profile");
}

class LostPasswords : public AccountServiceTest {};

TEST_F(LostPasswords, TheAddressGoesAsTypedWithoutPasswordAndEveryFailureHasOneBox)
{
    // Unlike the profile upload, a server error shows the box here too. The tags stay "unset" in
    // each error text because this job does not fill them in.
    struct Case {
        const char* name;
        Route route;
        std::string shown;
    } cases[] = {
        {"success", {.body = "<response><status>success</status></response>"},
         "titled lost_password_ok caption=main style=0"},
        {"refused", {.body = "<response><status>error</status></response>"}, "error error_lost_password code=unset "
                                                                            "text=unset"},
        {"not XML", {.body = "sorry"}, "error error_lost_password code=unset text=unset"},
        {"empty reply", {.body = ""}, "error error_lost_password code=unset text=unset"},
        {"server error", {.status = 500, .body = "<response><status>success</status></response>"},
         "error error_lost_password code=unset text=unset"},
    };
    RecordingBoxes boxes;
    // No skin is given to this window, yet the boxes are expected: this job needs only the window
    // itself to exist.
    RecordingMainWindow window(true);
    size_t sent = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.route.target = "/request.php";
        Main().SetRoutes({c.route});
        boxes.shown.clear();
        CLostPasswordThread job(window.GetWindow(), "Bob@X.org");
        job.Run();
        EXPECT_FALSE(job.OnComplete());
        EXPECT_EQ(boxes.shown, std::vector<std::string>{c.shown});

        CxmlDocument body;
        HttpsTestServer::Request request = NthRequest(Main(), ++sent, body);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/request.php");
        EXPECT_EQ(request.Header("Content-Type"), "text/xml");
        EXPECT_EQ(request.HeaderCount("Authorization"), 0);
        ASSERT_NE(body.GetRoot(), nullptr);
        EXPECT_EQ(body.GetRoot()->GetName(), "request");
        // The address keeps its capitals, where the upload lowers its login. There is no password
        // element at all, while the directory search sends an empty one.
        EXPECT_EQ(ChildrenOf(body.GetRoot()), (ElementList{{"type", "password_restore"},
                                                           {"login", "Bob@X.org"},
                                                           {"version", "1.15.6357"},
                                                           {"phone", "Kavrin Quorvel"},
                                                           {"os", "linux"}}));
    }
    // A main window gone meanwhile shows nothing.
    Main().SetRoutes({{.target = "/request.php", .body = "<response><status>success</status></response>"}});
    // Drops the box left by the last case, which would otherwise be taken for one shown after the
    // window was gone.
    boxes.shown.clear();
    CLostPasswordThread job(window.GetWindow(), "Bob@X.org");
    job.Run();
    // Destroyed after the exchange has succeeded and before completion, so the success box is what
    // has to be held back.
    window.DestroyFrame();
    EXPECT_FALSE(job.OnComplete());
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
