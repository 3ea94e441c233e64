// The contact-server section and the launchers of the account-service and contact-list jobs.
#include <gtest/gtest.h>

#include <atomic>

#include "contact_host_double.h"
#include "engine_table_double.h"
#include "foundation/contacts.h"
#include "foundation/options.h"
#include "foundation/privacy_rules.h"
#include "foundation/service_jobs.h"
#include "foundation/utf8.h"
#include "foundation/worker_thread.h"
#include "gui_test_support.h"
#include "settings_fixture.h"

namespace {

// The tests replace the functions that build service jobs, call the section or a launcher, and
// check which job was asked for and with what arguments.
class ContactServers : public SettingsTest {
protected:
    // The recording makers point into this object, so they are cleared before it is destroyed;
    // otherwise a later launch would write through a dead pointer.
    void TearDown() override
    {
        SetServiceJobMakers({});
        SettingsTest::TearDown();
    }
    std::string path() const { return dir.File("Config.xml"); }

    // Every maker notes its job and arguments and builds no job.
    void RecordEveryMaker()
    {
        ServiceJobMakers makers;
        // The returned null stands for a job that could not be built, so no thread starts and the
        // launchers have to report failure. Each maker keeps its own copy of this lambda, which is
        // gone once the function returns.
        auto note = [this](const std::string& job, const wxString& url, const wxString& login,
                           const wxString& password) {
            made.push_back(job + " " + ToUtf8(url) + " " + ToUtf8(login) + " " + ToUtf8(password));
            return nullptr;
        };
        // The load counter is part of the note, so a test also sees which load of the list the
        // download was started for.
        makers.downloadContacts = [note](CContacts&, uint32_t counter, auto& u, auto& l, auto& p) {
            return note("download@" + std::to_string(counter), u, l, p);
        };
        makers.uploadContacts = [note](CContacts&, auto& u, auto& l, auto& p) { return note("upload", u, l, p); };
        makers.removeContact = [note](CPerson& person, auto& u, auto& l, auto& p) {
            return note("remove " + ToUtf8(person.GetPhone()), u, l, p);
        };
        makers.updateContact = [note](CPerson& person, auto& u, auto& l, auto& p) {
            return note("update " + ToUtf8(person.GetPhone()), u, l, p);
        };
        makers.downloadPrivacyRules = [note](CPrivacyRules&, auto& u, auto& l, auto& p) {
            return note("rules down", u, l, p);
        };
        makers.uploadPrivacyRules = [note](CPrivacyRules&, auto& u, auto& l, auto& p) {
            return note("rules up", u, l, p);
        };
        // Sign-up has no address; the type, "register" or "login", takes the first place in the
        // note instead.
        makers.signUp = [note](wxWindow*, auto& login, auto& password, auto& type) {
            return note("signup", type, login, password);
        };
        makers.uploadProfile = [note](CProfile& profile, auto& u, auto& l, auto& p) {
            return note("profile " + ToUtf8(profile.GetPhone()), u, l, p);
        };
        SetServiceJobMakers(makers);
    }

    std::vector<std::string> made;
    RecordingContactHost host;
};

// The constructor leaves the flags false, and the load turns both on when the section is missing.
// A section that was never loaded therefore behaves differently from one read from an empty file.
TEST_F(ContactServers, AMissingSectionKeepsTheListLocallyAndOnTheServiceWithTheServerOff)
{
    CContactServers constructed;
    EXPECT_FALSE(constructed.persistLocal.Get());
    WriteText(path(), "<options/>");
    COptions options;
    options.ExchangeFile(path(), COptions::kRootName, false);
    const CContactServers& section = options.contactServers;
    EXPECT_TRUE(section.persistLocal.Get());
    EXPECT_TRUE(section.persistKavrin.Get());
    EXPECT_FALSE(section.server.enable.Get());
    EXPECT_EQ(section.server.server.Get(), "");
    EXPECT_EQ(section.server.login.Get(), "");
    EXPECT_EQ(section.server.password.Get(), "");
}

TEST_F(ContactServers, TheServersPasswordIsStoredEncrypted)
{
    // These options are never loaded, so persist_local still has its construction value and is
    // expected as 0 in the file.
    COptions options;
    options.contactServers.server.enable = true;
    options.contactServers.server.server = "https://xcap.example/list";
    options.contactServers.server.password = "xcap-secret";
    options.contactServers.persistKavrin = false;
    options.ExchangeFile(path(), COptions::kRootName, true);
    std::string file = ReadFile(path());
    EXPECT_EQ(file.find("xcap-secret"), std::string::npos);
    // The match includes line breaks and indentation, so it fixes the order of the keys and the
    // nesting of the server element.
    EXPECT_NE(file.find("<contact_servers>\n  <persist_local>0</persist_local>\n  <persist_kavrin>0</persist_kavrin>"
                        "\n  <server>\n   <enable>1</enable>"),
              std::string::npos)
        << file;
    // A second object reads the file, so the password can only come from decrypting what was
    // stored.
    COptions back;
    back.ExchangeFile(path(), COptions::kRootName, false);
    EXPECT_EQ(back.contactServers.server.password.Get(), "xcap-secret");
    EXPECT_TRUE(back.contactServers.server.enable.Get());
    EXPECT_FALSE(back.contactServers.persistKavrin.Get());
}

TEST_F(ContactServers, AServerThatIsOffStartsNoJob)
{
    RecordEveryMaker();
    CContactServers section;
    CContacts contacts;
    CContact ann;
    ann.phone = "555";
    // The enable switch is checked before a maker is called, so the record stays empty for all
    // four operations.
    EXPECT_FALSE(section.DownloadContacts(contacts));
    section.UploadContacts(contacts);
    section.RemoveContact(ann);
    section.UpdateContact(ann);
    EXPECT_TRUE(made.empty());

    section.server.enable = true;
    section.server.server = "https://x/l";
    section.server.login = "me";
    section.server.password = "pw";
    // The maker is now reached, but the result is false all the same, since it returned no job.
    // The counter in the note is 0 because this list has not been loaded.
    EXPECT_FALSE(section.DownloadContacts(contacts)) << "a maker that builds no job: nothing started";
    section.UploadContacts(contacts);
    section.RemoveContact(ann);
    section.UpdateContact(ann);
    // The record was empty until the server was turned on, so these four entries are the whole
    // result: one per operation, in the order of the calls.
    EXPECT_EQ(made, (std::vector<std::string>{"download@0 https://x/l me pw", "upload https://x/l me pw",
                                              "remove 555 https://x/l me pw", "update 555 https://x/l me pw"}));
}

// Each launcher runs twice, first with no makers and then with the recording ones. Both times it
// returns false, but only the second run leaves a note.
TEST_F(ContactServers, LaunchersHandTheirArgumentsToTheJobs)
{
    CContacts contacts;
    CPrivacyRules rules;
    CProfile profile;
    // The sign-up launchers take the profile's phone as the login, hence "ann" in their expected
    // notes.
    profile.phone = "ann";
    profile.password = "pw";
    struct Row {
        const char* name;
        std::function<bool()> launch;
        const char* job;
    } rows[] = {
        {"download", [&] { return StartContactListDownload(contacts, "u", "l", "p"); }, "download@0 u l p"},
        {"upload", [&] { return StartContactListUpload(contacts, "u", "l", "p"); }, "upload u l p"},
        {"privacy download", [&] { return StartPrivacyRulesDownload(rules, "u", "l", "p"); }, "rules down u l p"},
        {"privacy upload", [&] { return UploadPrivacyRules(rules, "u", "l", "p"); }, "rules up u l p"},
        {"sign-up", [&] { return StartServiceSignUp(profile, nullptr); }, "signup register ann pw"},
        {"sign-in", [&] { return StartServiceLogin(profile, nullptr); }, "signup login ann pw"},
        {"profile upload", [&] { return StartProfileUpload(profile, "u", "l", "p"); }, "profile ann u l p"},
    };
    for (const Row& row : rows) {
        // The row before left its recording makers in place, so they are removed to test a
        // launcher that has none.
        SetServiceJobMakers({});
        EXPECT_FALSE(row.launch()) << row.name << ": no maker yet, as for a job that cannot start";
        RecordEveryMaker();
        made.clear();
        EXPECT_FALSE(row.launch()) << row.name;
        EXPECT_EQ(made, std::vector<std::string>{row.job}) << row.name;
    }
}

// A download job as the web services will make it: its completion step checks the load counter first.
class DownloadJob : public CWorkerThread {
public:
    // The job keeps references to the list and to the test's counter, so both must live until it
    // has completed.
    DownloadJob(CContacts& contacts, uint32_t counter, std::atomic<int>& completions)
        : m_contacts(contacts), m_counter(counter), m_completions(completions)
    {
    }
    // The completion is counted first, so the test's wait also ends for a job that then finds its
    // load out of date. Such a job must leave the list alone, as its answer belongs to contents
    // that have since been replaced.
    bool OnComplete() override
    {
        ++m_completions;
        if (!m_contacts.IsLoadCurrent(m_counter))
            return false;
        // The new contact is handed to the list as a plain pointer, and the job does not delete
        // it.
        auto* added = new CContact;
        added->phone = "from the server";
        m_contacts.Add(added);
        return false;
    }

private:
    CContacts& m_contacts;
    uint32_t m_counter;
    std::atomic<int>& m_completions;
};

// The same download runs twice: with a reload between start and completion its result is dropped,
// and without one it is added.
TEST_F(ContactServers, ADownloadEndingAfterAReloadChangesNothing)
{
    REQUIRE_GUI_TOOLKIT();
    EngineTableDouble::Instance().Install(EngineApi());
    ASSERT_EQ(EngineApi().InitializeLibrary(nullptr, 5060, 4569), 0);
    std::atomic<int> completions{0};
    ServiceJobMakers makers;
    // The counter passed in belongs to the load that was current when the download started; the
    // job keeps it to compare at its end.
    makers.downloadContacts = [&](CContacts& list, uint32_t counter, auto&, auto&, auto&) {
        return new DownloadJob(list, counter, completions);
    };
    SetServiceJobMakers(makers);
    std::string contactsPath = dir.File("Contacts.xml");
    WriteText(contactsPath, "<contacts><contact><phone>1</phone></contact></contacts>");
    CContacts contacts;
    contacts.ExchangeFile(contactsPath, CContacts::kRootName, false);

    CContactServer server;
    server.enable = true;
    // The reload comes first and leaves one contact, so the second pass starts from one and must
    // end with two.
    for (bool reload : {true, false}) {
        completions = 0;
        // The lines of the earlier loads are dropped, so the checks below see only this pass.
        lines.clear();
        ASSERT_TRUE(server.DownloadContacts(contacts));
        if (reload) {
            // The list is replaced after the job was started and before the event loop runs, so
            // the job's counter is already out of date when its completion is waited for.
            contacts.Clear();
            contacts.ExchangeFile(contactsPath, CContacts::kRootName, false);
        }
        ASSERT_TRUE(RunEventLoopUntil(
            [&] {
                // The condition is tested again and again by the loop, so the engine's events are
                // processed on every pass while the job is awaited.
                EngineApi().ProcessEvents();
                return completions == 1;
            },
            std::chrono::seconds(10)));
        if (reload) {
            EXPECT_EQ(lines, std::vector<std::string>{"3 Contact list is changed"});
            ASSERT_EQ(contacts.GetCount(), 1u) << "the reloaded list is left as it is";
        } else {
            EXPECT_TRUE(lines.empty());
            ASSERT_EQ(contacts.GetCount(), 2u);
            EXPECT_EQ(contacts.Item(1)->GetPhone(), "from the server");
        }
    }
    // The double is shared between tests, so it is put back for the next one.
    EngineTableDouble::Instance().Reset();
}

}  // namespace
