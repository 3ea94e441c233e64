// The online-service account: nothing starts before sign-in, the sign-in steps register it at
// kamailio and run the privacy, profile and contact-list jobs, sign-out switches the uploads off,
// and a failed registration tells the main window once per failure.
#include <algorithm>

#include "app/login_notify.h"
#include "app/user.h"
#include "bindings/wrapper_imp.h"
#include "foundation/account_context.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "xcap_fixture.h"

namespace {

// What the phone model gives the accounts: the settings, the contacts, the handlers.
class ServiceContext : public IAccountContext {
public:
    COptions* GetAccountOptions() override { return &options; }
    CContacts* GetAccountContacts() override { return &contacts; }
    // The account itself picks its handler. The service account gets CLoginNotify, so sign-in
    // results in these tests travel through that class, while any other account gets a CUser.
    IUserHandler* MakeUserHandler(CAccount& account) override
    {
        if (account.IsServiceAccount())
            return new CLoginNotify(account);
        return new CUser(account);
    }
    // Registers the same account object that Service() returns and drops the result, so the caller
    // learns of a refusal only through the account's own state.
    void RegisterServiceAccountAgain() override { options.specialAccount.Register(); }

    // Holds both specialAccount and the profile, so SignIn can fill the two from one reply and
    // UploadProfile later sends what was filled in here.
    COptions options;
    CContacts contacts;
    CPrivacyRules rules;
};

// Order matters throughout this fixture: server and toolkit first, then the engine with its
// callbacks, then the context holding the accounts. TearDown walks the same chain backwards.
class ServiceAccountTest : public XcapTest {
protected:
    void SetUp() override
    {
        // The service account's one password serves SIP and XCAP alike.
        StartWith("alice@127.0.0.1:alicepw");
        // A failed ASSERT inside StartWith leaves only StartWith. Without this check the set-up
        // would go on with servers that never came up.
        if (HasFatalFailure())
            return;
        // Made once the toolkit runs (the base's set-up starts it).
        mainWindow = std::make_unique<RecordingMainWindow>(true);
        // The engine again, now with the bindings' callbacks: account events reach the handlers.
        EngineApi().ShutdownLibrary();
        // The handler is attached before StartLibrary, so the callbacks are in place when the
        // library starts.
        AttachEngine(&m_phone);
        ASSERT_EQ(StartLibrary(FreeUdpPort(), FreeUdpPort()), 0);
        context = std::make_unique<ServiceContext>();
        // The context is handed over as a plain pointer, so the object must stay alive until
        // SetAccountContext(nullptr) in TearDown.
        SetAccountContext(context.get());
        // Answers the profile upload, which goes to this HTTPS server and not to kamailio.
        Main().SetRoutes({{"/request.php", 200, "<response><status>success</status></response>"}});
        secrets.push_back("alicepw");
    }
    void TearDown() override
    {
        // The engine accounts go before the engine stops.
        SetAccountContext(nullptr);
        // Destroys the options and with them the service account while the engine still runs. The
        // global pointer is already cleared, so nothing can reach the context halfway through its
        // destruction.
        context.reset();
        mainWindow.reset();
        DetachEngine();
        // The base goes last because its set-up ran first and everything above was built on it.
        XcapTest::TearDown();
    }

    CSpecialAcc& Service() { return context->options.specialAccount; }

    // The "account" element of a sign-in reply, loaded as event 1149 does.
    void SignIn(const std::string& password)
    {
        // The host carries the port kamailio got for this run, so registration reaches the test's
        // own server. Both XCAP locations come from Location() and point at the same place the
        // checks read back.
        std::string element = "<account><name>Kavrin</name><username>alice</username><password>" + password +
                              "</password><host>127.0.0.1:" + std::to_string(kamailio->Port()) +
                              "</host><context>127.0.0.1</context><country>NO</country><xcap_contact>" +
                              Location("resource-lists", "index") + "</xcap_contact><xcap_presence>" +
                              Location("pres-rules", "index") + "</xcap_presence></account>";
        CxmlDocument document;
        ASSERT_TRUE(document.LoadBytes(element.data(), element.size()));
        CPropertyNode bag(document.GetRoot());
        // With false the values flow from the element into the account, which is why the user name
        // and password can be read from it just below.
        Service().Exchange(bag, false);
        CProfile& profile = context->options.profile;
        profile.phone = Service().GetUserName();
        profile.password = Service().GetPassword();
        // True means only that the registration was started. The outcome comes later through the
        // engine's callbacks, so callers pump until IsRegistered() or GetRegistrationError()
        // changes.
        ASSERT_TRUE(Service().Register());
    }

    size_t HttpCount() const { return HttpRequests().size(); }

    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<RecordingMainWindow> mainWindow;

private:
    // A member of the fixture, so it outlives TearDown and is still there when DetachEngine runs.
    IPhoneHandler m_phone;
};

// Gives a position counted from the start of the list, not from `from`, and lines.size() when
// nothing matches. A start beyond the end is clamped: with 4 lines and from 9 the search begins at
// the end and returns 4, so a missing GET makes the check for its PUT fail as well.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    auto start = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
    return static_cast<size_t>(std::find(start, lines.end(), line) - lines.begin());
}

}  // namespace

TEST_F(ServiceAccountTest, NothingStartsBeforeSignIn)
{
    CSpecialAcc& service = Service();
    auto* contact = new CContact;
    contact->phone = "100";
    // With a contact in the list, the refusals below cannot be put down to there being nothing to
    // send.
    context->contacts.Add(contact);
    EXPECT_FALSE(service.IsConfigured());
    EXPECT_FALSE(service.DownloadContacts(context->contacts));
    EXPECT_FALSE(service.UploadContacts(context->contacts));
    EXPECT_FALSE(service.UpdateContact(*contact));
    EXPECT_FALSE(service.RemoveContact(*contact));
    EXPECT_FALSE(service.DownloadPrivacyRules(context->rules));
    EXPECT_FALSE(service.UploadPrivacyRules(context->rules));
    EXPECT_FALSE(service.UploadProfile(context->options.profile));
    EXPECT_FALSE(service.PublishStatus(kStateOnline));
    EXPECT_FALSE(service.Register());
    EXPECT_FALSE(service.Unregister());
    EXPECT_EQ(service.GetUserControl(), nullptr) << "no engine account";
    // The false results alone would not show that no job was started, so the job counter and both
    // servers are checked too.
    EXPECT_EQ(completed.load(), 0);
    EXPECT_EQ(HttpCount(), 0u);
    EXPECT_TRUE(NewRequests(Main()).empty());
}

TEST_F(ServiceAccountTest, SignInRegistersAndRunsTheJobsSignOutStopsThem)
{
    // The service already holds a contact list.
    CContacts stored;
    AddContact(stored, 9, "900", "Stored");
    ASSERT_TRUE(StartContactListUpload(stored, FromUtf8(Location("resource-lists", "index")), "alice", "alicepw"));
    // Completed() takes the running total of the whole test, not the number since the last call: 1
    // here, 6 after sign-in, 7 after the removal.
    ASSERT_TRUE(Completed(1));

    // Event 1149, then the registration at kamailio through the service account's own handler.
    SignIn("alicepw");
    EXPECT_EQ(ToUtf8(Service().country.Get()), "NO");
    ASSERT_TRUE(PumpUntil([&] { return Service().IsRegistered(); })) << kamailio->Log();
    // Asks the registrar itself, so the account's own flag is not the only witness.
    EXPECT_NE(kamailio->Command("ul.dump").find("alice"), std::string::npos);

    // Event 1102's steps.
    context->contacts.Add(new CContact);
    context->contacts.Item(0)->phone = "100";
    context->options.contactServers.persistKavrin = true;
    // Gives the new contact its privacy rule before the download starts, as the rules object is
    // then in use by the job.
    context->rules.AddMissingRules(context->contacts);
    EXPECT_TRUE(Service().DownloadPrivacyRules(context->rules));
    EXPECT_TRUE(Service().UploadProfile(context->options.profile));
    if (context->options.contactServers.persistKavrin)
        EXPECT_TRUE(Service().DownloadContacts(context->contacts));
    // One earlier upload plus five jobs makes 6. Only three are started here, since each of the
    // two downloads starts its own upload when it completes.
    ASSERT_TRUE(Completed(6)) << "privacy download and upload, profile, contact download and upload; " << completed.load()
                              << " completed, kamailio saw " << testing::PrintToString(HttpRequests());

    // The jobs overlap; only each download and its upload are ordered.
    std::vector<std::string> requests = HttpRequests();
    const std::string rules = "/xcap-root/pres-rules/users/sip:alice@127.0.0.1/index";
    const std::string list = "/xcap-root/resource-lists/users/sip:alice@127.0.0.1/index";
    size_t rulesGet = IndexOf(requests, "GET " + rules + " [<null>]");
    EXPECT_LT(rulesGet, requests.size()) << kamailio->Log();
    // Searching from the GET onwards proves the order. For the list below this is essential,
    // because the upload that stored the first contact has already left an identical PUT earlier
    // in the log.
    EXPECT_LT(IndexOf(requests, "PUT " + rules + " [application/auth-policy+xml]", rulesGet), requests.size());
    size_t listGet = IndexOf(requests, "GET " + list + " [<null>]");
    EXPECT_LT(listGet, requests.size()) << kamailio->Log();
    EXPECT_LT(IndexOf(requests, "PUT " + list + " [application/resource-lists+xml]", listGet), requests.size());
    std::vector<HttpsTestServer::Request> posts = NewRequests(Main(), 1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].target, "/request.php");
    // One local contact and one stored contact give 2. The local one keeps index 0 and the merged
    // one follows at index 1.
    ASSERT_EQ(context->contacts.GetCount(), 2u) << "the stored contact merged in";
    EXPECT_EQ(ToUtf8(context->contacts.Item(1)->GetDisplay()), "Stored");

    // Sign-out: the account leaves the registrar and every upload is off.
    EXPECT_TRUE(Service().Unregister());
    // Clearing the name is part of signing out here: the upload below is refused until the name is
    // set again.
    Service().name = "";
    ASSERT_TRUE(PumpUntil([&] { return kamailio->Command("ul.dump").find("alice") == std::string::npos; }));
    size_t before = HttpCount();
    // Changes a rule so that there is something new to upload when the refusal is tested.
    context->rules.SetRule("100", true, true);
    EXPECT_FALSE(Service().UploadPrivacyRules(context->rules));
    EXPECT_EQ(HttpCount(), before);

    // Signed in again with persist_kavrin off: adding sends nothing there, deleting still removes.
    Service().name = "Kavrin";
    context->options.contactServers.persistKavrin = false;
    auto* added = new CContact;
    added->phone = "555";
    context->contacts.Add(added);
    if (context->options.contactServers.persistKavrin)
        Service().UploadContacts(context->contacts);
    // Still the merged contact, because the one just added went to the end of the list.
    CContact* gone = context->contacts.Item(1);
    ASSERT_TRUE(Service().RemoveContact(*gone));
    ASSERT_TRUE(Completed(7));
    requests = HttpRequests();
    // Exactly one request since sign-out, the DELETE, which also shows that adding the contact
    // sent nothing.
    ASSERT_EQ(requests.size(), before + 1) << kamailio->Log();
    // The removal addresses a single entry inside the stored list, so the rest of the document
    // stays. The part after ~~ selects the node, and its square brackets must be percent-encoded
    // in the URL.
    EXPECT_EQ(requests.back(), "DELETE " + list + "/~~/resource-lists/list/entry%5B@uri='" +
                                   ToUtf8(gone->GetIdentHex()) + "@svc.example'%5D [<null>]");
}

TEST_F(ServiceAccountTest, AWrongPasswordLeavesItUnregisteredWithTheEnginesCode)
{
    SignIn("wrong");
    // Registration did start, so the failure can only be seen by waiting for the engine to report
    // a non-zero code.
    ASSERT_TRUE(PumpUntil([&] { return Service().GetRegistrationError() != 0; })) << kamailio->Log();
    EXPECT_FALSE(Service().IsRegistered());
    EXPECT_EQ(kamailio->Command("ul.dump").find("alice"), std::string::npos);
    std::string failure = "0 Registering account 'alice@127.0.0.1' failed, code: " +
                          std::to_string(Service().GetRegistrationError());
    const std::vector<std::string> logged = Lines();
    // Compares only the start of each line, as text may follow the code.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [&](const std::string& line) { return line.rfind(failure, 0) == 0; }));
}

TEST_F(ServiceAccountTest, LocationsFromTheServiceAreAskedOverHttpsOnly)
{
    mainWindow->GiveSkin();
    CSpecialAcc& service = Service();
    // The fields are set directly and nothing is registered: the web jobs need the account's data,
    // not a live registration.
    service.name = "Kavrin";
    service.username = "alice";
    service.password = "alicepw";
    service.xcapContact = FromUtf8(Plain().BaseUrl() + "/list");
    service.xcapPresence = FromUtf8(Plain().BaseUrl() + "/rules");
    ASSERT_TRUE(service.UploadContacts(context->contacts));
    ASSERT_TRUE(Completed(1));
    ASSERT_TRUE(service.DownloadPrivacyRules(context->rules));
    ASSERT_TRUE(Completed(3)) << "the download fails, the upload it starts fails";
    // Three jobs failed but two messages appear. The failed download is silent, and the upload it
    // started speaks for both.
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                               "error error_upload_contact code=1 text=The network failed.",
                               "error error_upload_presence code=1 text=The network failed.",
                           }));
    EXPECT_TRUE(NewRequests(Plain()).empty()) << "nothing, password included, went over plain HTTP";

    // The user's own contact server may be plain HTTP: that location is the user's choice.
    ASSERT_TRUE(StartContactListUpload(context->contacts, FromUtf8(Plain().BaseUrl() + "/own"), "me", "mine"));
    ASSERT_TRUE(Completed(4));
    std::vector<HttpsTestServer::Request> requests = NewRequests(Plain(), 1);
    // The server was answering all along, so its silence before this came from the refusal and not
    // from an unreachable port.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "PUT /own");
}
