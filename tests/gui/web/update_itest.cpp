// The update check and the download of a release against a real HTTPS peer: the counter's
// request, every kind of answer with its logs, boxes and notice, and downloads that unpack,
// fail, are cancelled or are refused, with nothing written outside their own folder.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <wx/weakref.h>

#include "dialogs/progress_dlg.h"
#include "foundation/general_options.h"
#include "foundation/tag_map.h"
#include "gui_test_support.h"
#include "skin/window.h"
#include "web/check_for_updates_thread.h"
#include "web/download_and_install_thread.h"
#include "web/progress_dialog.h"
#include "web_doubles.h"
#include "web_test_fixture.h"

namespace {

using Route = HttpsTestServer::Route;

// The one request the check may send. Its version 1.15 and library 6357 are what the replies in
// the tests are measured against: "1.15,6357" is no news, "1.16,6357" and "1.15" with 6358 are.
constexpr const char* kCounterTarget = "/counter/?version=1.15&dllversion=6357&branch=KavrinQuorvel&os=linux";

// Takes the place of the progress window. The fields are atomic because the download's worker
// reports here while the test's thread reads them and may set `cancelled`.
class RecordingProgress : public IProgressDialog {
public:
    void Update(uint64_t now, uint64_t total) override
    {
        last = now;
        limit = total;
        ++updates;
        // Zero means no cancelling by count. With 100000, a report of 98304 bytes changes nothing
        // and one of 114688 cancels; the flag then stays set.
        if (cancelAt && now >= cancelAt)
            cancelled = true;
    }
    bool IsCancelled() const override { return cancelled; }

    std::atomic<uint64_t> last{0};
    std::atomic<uint64_t> limit{0};
    std::atomic<int> updates{0};
    std::atomic<uint64_t> cancelAt{0};
    std::atomic<bool> cancelled{false};
};

// Prepares what the jobs look up: the language texts, the tags and a temporary folder of the
// test's own. TearDown puts the process-wide parts back, since later tests share them.
class Updates : public WebTest {
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        // The jobs report to a window; windows need the toolkit, as in the program.
        REQUIRE_GUI_TOOLKIT();
        LoadWebLanguage();
        // RecordingBoxes writes both error tags into its lines, so a value left by an earlier test
        // would break the expected "code= text=".
        SetTag("{error_code}", "");
        SetTag("{error_text}", "");
        SetTag("{library}", FromUtf8(EngineApi().GetLibraryRevision()));
        // Download folders are made under TMPDIR; pointing it into home_ lets DownloadFolders find
        // them there. The old value is copied into a string first because setenv may invalidate
        // the pointer from getenv.
        std::filesystem::create_directory(home_.Path() / "tmp");
        const char* tmp = std::getenv("TMPDIR");
        m_oldTmp = tmp ? tmp : "";
        ::setenv("TMPDIR", (home_.Path() / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        // An unset TMPDIR and an empty one are both remembered as "", and both end up unset.
        if (m_oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        // Removes the opener that LoadWebLanguage installed.
        SetSkinFileOpener(nullptr);
        WebTest::TearDown();
    }

    std::string m_oldTmp;
};

// Run and OnComplete are called directly on this thread, so neither a worker nor the engine's pump
// is involved and each outcome can be read right after the calls.
TEST_F(Updates, CheckReportsEveryAnswerAsItsCallerAsks)
{
    struct Case {
        const char* name;
        const char* reply;
        // Asked for by the user: only then do "no new version" and an unreadable reply show a box.
        // An empty reply is only logged, even when asked.
        bool manual;
        // Decides how a newer version is told: as a notice to the main window, or, when false, as
        // a log line only.
        bool interactive;
        // Version parts compare as numbers: 1.2 is older than 1.15 because 2 is less than 15,
        // although as text it would sort after it. The fields of a reply may be parted by line
        // ends instead of commas.
        std::vector<std::string> logged;  // level-0 lines
        std::vector<std::string> boxes;
        std::vector<std::string> notices;
    } cases[] = {
        {"same version, asked", "1.15,6357", true, true, {}, {"box message_no_new_version caption=caption.notice style=0"}, {}},
        {"same version, at start-up", "1.15,6357", false, true, {}, {}, {}},
        {"letters, asked", "abc", true, true,
         {"0 Check for updates: invalid version value received from server- 'abc'."},
         {"error error_version_server code= text="}, {}},
        {"letters, at start-up", "abc", false, true,
         {"0 Check for updates: invalid version value received from server- 'abc'."}, {}, {}},
        {"empty", "", true, true, {"0 Check for updates: empty response from server."}, {}, {}},
        {"newer", "1.16,6357,https://h.example/r.zip", false, true, {}, {},
         {"https://h.example/r.zip 1.16 6357"}},
        {"newer, silenced", "1.16,6357,https://h.example/r.zip", false, false,
         {"0 New version is available: 1.16, library revision: 6357"}, {}, {}},
        {"1.2 is older than 1.15", "1.2,6357", true, true, {},
         {"box message_no_new_version caption=caption.notice style=0"}, {}},
        {"newer engine, CR LF", "1.15\r\n6358\r\nhttps://h.example/r.zip\r\n", false, true, {}, {},
         {"https://h.example/r.zip 1.15 6358"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Main().SetRoutes({{.target = "/counter/", .status = 200, .body = c.reply}});
        // Both recorders register themselves on construction and withdraw at the end of the scope,
        // so they must exist before the job runs, and each case starts with empty lists. The log
        // lines are shared between cases and need clearing.
        RecordingBoxes boxes;
        RecordingMainWindow window(true);
        ClearLines();
        CCheckForUpdatesThread job(c.manual, c.interactive);
        EXPECT_EQ(ToUtf8(job.GetUrl()), Main().BaseUrl() + kCounterTarget);
        EXPECT_EQ(job.Run(), 200);
        EXPECT_FALSE(job.OnComplete());
        std::vector<std::string> logged;
        // Lines of other levels are left out of the comparison.
        for (const std::string& line : Lines())
            if (line.rfind("0 ", 0) == 0)
                logged.push_back(line);
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(boxes.shown, c.boxes);
        EXPECT_EQ(window.newVersions, c.notices);
    }
    // One request per case, the same whether the user asked or not, and without any credentials.
    auto requests = NewRequests(Main(), std::size(cases));
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, kCounterTarget);
        EXPECT_EQ(request.HeaderCount("Authorization"), 0);
    }
}

// The plain server would offer a newer version, so a request that got through would show up as a
// notice.
TEST_F(Updates, CounterOnlyOverHttps)
{
    CWebDeployment deployment = CWebDeployment::Get();
    deployment.updateCounterUrl = FromUtf8(Plain().BaseUrl() + "/");
    CWebDeployment::Set(deployment);
    Plain().SetRoutes({{.target = "/counter/", .status = 200, .body = "9.9,9999,https://h.example/r.zip"}});
    RecordingMainWindow window(true);
    CCheckForUpdatesThread job(false, true);
    EXPECT_EQ(ToUtf8(job.GetUrl()), Plain().BaseUrl() + kCounterTarget);
    // The URL is still built as configured; the refusal comes from curl when the transfer starts.
    // Run therefore returns a curl code here, not an HTTP status.
    EXPECT_EQ(job.Run(), CURLE_UNSUPPORTED_PROTOCOL);
    // Completing after the refusal finds no reply, which is logged like an empty one.
    job.OnComplete();
    EXPECT_TRUE(window.newVersions.empty());
    EXPECT_TRUE(Logged("0 Check for updates: empty response from server."));
    EXPECT_TRUE(NewRequests(Plain()).empty());
}

// Jobs on their worker threads, completed by the engine's pump on this thread.
class UpdateJobs : public Updates {
protected:
    void SetUp() override
    {
        Updates::SetUp();
        ASSERT_EQ(EngineApi().CreateCallbacks(CM_API_VERSION, &m_callbacks), 0);
        ASSERT_EQ(EngineApi().InitializeLibrary(m_callbacks, FreeUdpPort(), FreeUdpPort()), 0);
        // Set only once the library is up. A failed ASSERT leaves SetUp early but TearDown still
        // runs, and must then not shut down what never started.
        m_started = true;
        WriteArchives();
    }
    void TearDown() override
    {
        // No job may outlive the test: pump until the last one completed.
        PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); });
        // Jobs complete through ProcessEvents, so the library is shut down only after the wait
        // above, and the callbacks given to it are freed only after the shutdown.
        if (m_started)
            EngineApi().ShutdownLibrary();
        if (m_callbacks)
            EngineApi().FreeCallbacks(m_callbacks);
        Updates::TearDown();
    }
    // Pumps before each look at `done`, because completion steps run inside ProcessEvents on the
    // calling thread; a plain wait would never see a job finish. Gives up after 60 seconds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return WaitFor(
            [&] {
                EngineApi().ProcessEvents();
                return done();
            },
            std::chrono::seconds(60));
    }
    // The archives the server offers, made by Python's own ZIP writer.
    void WriteArchives()
    {
        // The script gets the target folder as its only argument. It marks the entries as made by
        // Unix so that the upper half of the attributes counts as a mode. In parent.zip a good
        // entry precedes the bad one; in link.zip "l" points to /etc, so "l/passwd" would land
        // there if the link were made and followed.
        std::string script = home_.File("make_archives.py");
        std::ofstream(script) << R"(import os, sys, zipfile
folder = sys.argv[1]
def make(name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data, mode in entries:
            info = zipfile.ZipInfo(entry)
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
payload = bytes((i * 7919 + (i >> 8)) % 256 for i in range(3 * 1024 * 1024))
make("release.zip", [("KavrinQuorvel/", b"", 0o40755), ("KavrinQuorvel/payload.bin", payload, 0o100644),
                     ("KavrinQuorvel/README", b"new release\n", 0o100644)])
make("parent.zip", [("README", b"fine", 0o100644), ("../x", b"evil", 0o100644)])
make("absolute.zip", [("/abs", b"evil", 0o100644)])
make("link.zip", [("l", b"/etc", 0o120777), ("l/passwd", b"evil", 0o100644)])
make("small.zip", [("README", b"tiny", 0o100644)])
)";
        std::string command = "python3 " + script + " " + home_.Path().string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        release = std::filesystem::file_size(home_.Path() / "release.zip");
    }
    // The download folders made under the temporary folder (the sound server keeps its own there).
    std::vector<std::filesystem::path> DownloadFolders()
    {
        std::vector<std::filesystem::path> folders;
        for (const auto& entry : std::filesystem::directory_iterator(home_.Path() / "tmp"))
            if (entry.path().filename().string().rfind(kDownloadFolderPrefix, 0) == 0)
                folders.push_back(entry.path());
        return folders;
    }
    std::string Archive(const char* name) { return home_.File(name); }

    // Size of release.zip in bytes, as packed; WriteArchives sets it, and the progress reports are
    // compared with it.
    uintmax_t release = 0;

private:
    CallManagerCallbacks* m_callbacks = nullptr;
    bool m_started = false;
};

// The whole good path: download on the worker, unpacking, then one command to the main window,
// delivered while this thread pumps.
TEST_F(UpdateJobs, ReleaseDownloadsWithProgressAndUnpacks)
{
    Main().SetRoutes({{.target = "/r.zip", .status = 200, .bodyFile = Archive("release.zip"), .chunk = 32768}});
    RecordingMainWindow window(true);
    auto progress = std::make_shared<RecordingProgress>();
    ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/r.zip"), progress));
    ASSERT_TRUE(PumpUntil([&] { return !window.commands.empty(); }));
    EXPECT_EQ(window.commands, (std::vector<std::pair<int, long>>{{kCommandUpdateDownloaded, 0}}));
    // Several reports must arrive on the way, and the last must name the full size both as
    // received and as total.
    EXPECT_GT(progress->updates.load(), 1);
    EXPECT_EQ(progress->last.load(), release);
    EXPECT_EQ(progress->limit.load(), release);
    auto folders = DownloadFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].filename().string().rfind(kDownloadFolderPrefix, 0), 0u);
    // The temporary folder is shared with other users, so the download folder must be open to its
    // owner alone, mode 0700.
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The archive stays in the folder beside what was unpacked from it.
    EXPECT_EQ(std::filesystem::file_size(folders[0] / "r.zip"), release);
    EXPECT_EQ(std::filesystem::file_size(folders[0] / "KavrinQuorvel/payload.bin"), 3u * 1024 * 1024);
    std::ifstream readme(folders[0] / "KavrinQuorvel/README");
    std::string text;
    std::getline(readme, text);
    EXPECT_EQ(text, "new release");
}

TEST_F(UpdateJobs, FailuresPostTheirStatusAndWriteNothingOutside)
{
    // slow.zip is sent as 512 chunks of 16384 bytes with a pause at each, which leaves time to
    // cancel it halfway.
    Main().SetRoutes({{.target = "/parent.zip", .bodyFile = Archive("parent.zip")},
                      {.target = "/absolute.zip", .bodyFile = Archive("absolute.zip")},
                      {.target = "/link.zip", .bodyFile = Archive("link.zip")},
                      {.target = "/gone.zip", .status = 404, .body = "gone"},
                      {.target = "/slow.zip", .bodySize = 8 * 1024 * 1024, .chunk = 16384, .chunkPause = 0.002}});
    Plain().SetRoutes({{.target = "/small.zip", .bodyFile = Archive("small.zip")}});
    struct Case {
        const char* name;
        std::string url;
        // The value posted with the failure command comes from three sources: kUnpackFailed for a
        // refused archive, the HTTP status when the server said no, and otherwise curl's own code.
        // A cancelled transfer ends as a write error because curl is stopped while handing over
        // data.
        long code;
        uint64_t cancelAt;
    } cases[] = {
        {"parent folder", Main().BaseUrl() + "/parent.zip", kUnpackFailed, 0},
        {"absolute path", Main().BaseUrl() + "/absolute.zip", kUnpackFailed, 0},
        {"symbolic link", Main().BaseUrl() + "/link.zip", kUnpackFailed, 0},
        {"not found", Main().BaseUrl() + "/gone.zip", 404, 0},
        {"plain http", Plain().BaseUrl() + "/small.zip", CURLE_UNSUPPORTED_PROTOCOL, 0},
        {"cancelled", Main().BaseUrl() + "/slow.zip", CURLE_WRITE_ERROR, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMainWindow window(true);
        auto progress = std::make_shared<RecordingProgress>();
        // Must be set before Start, since the worker may report at once.
        progress->cancelAt = c.cancelAt;
        ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(c.url), progress));
        ASSERT_TRUE(PumpUntil([&] { return !window.commands.empty(); }));
        EXPECT_EQ(window.commands, (std::vector<std::pair<int, long>>{{kCommandUpdateFailed, c.code}}));
        // The command can arrive before the job is gone, and Start refuses while one is running,
        // so the next case has to wait for the end as well.
        ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    }
    // Each download has its own folder, and none holds more than its archive.
    auto folders = DownloadFolders();
    // A failed download leaves its folder behind, even when plain HTTP was refused before any byte
    // came.
    EXPECT_EQ(folders.size(), std::size(cases));
    for (const auto& folder : folders) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            EXPECT_TRUE(entry.path().extension() == ".zip") << entry.path();
            ++files;
        }
        // At most one, not exactly one: the check holds as well for a download that never got as
        // far as writing an archive.
        EXPECT_LE(files, 1u) << folder;
    }
    // From a download folder "../x" leads to tmp/x; the folder above that is looked at too, and
    // "/abs" would lie in the root.
    EXPECT_FALSE(std::filesystem::exists(home_.Path() / "x"));
    EXPECT_FALSE(std::filesystem::exists(home_.Path() / "tmp" / "x"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));
}

TEST_F(UpdateJobs, ArchiveNamesFromUrlsCannotInject)
{
    // Characters outside the accepted ones are dropped, not decoded: "%20" loses its percent sign
    // and leaves "20". The name is the last part of the whole URL, query included, with a closing
    // slash ignored, so "r.zip?token=1&x=/y/" gives "y".
    struct Case {
        const char* target;
        const char* name;
    } cases[] = {
        {"/-d.zip", "-d.zip"},
        {"/a;touch%20x.zip", "atouch20x.zip"},
        {"/a*.zip", "a.zip"},
        {"/dir/r.zip?token=1&x=/y/", "y"},
    };
    std::vector<Route> routes;
    for (const Case& c : cases)
        routes.push_back({.target = c.target, .bodyFile = Archive("small.zip")});
    Main().SetRoutes(routes);
    std::filesystem::path cwd = std::filesystem::current_path();
    // While the downloads run, a file created under a relative name would land in the test's own
    // folder. The old directory is set again before the checks below.
    std::filesystem::current_path(home_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(ToUtf8(CDownloadAndInstallThread::ArchiveName(FromUtf8(Main().BaseUrl() + c.target))), c.name);
        RecordingMainWindow window(true);
        auto progress = std::make_shared<RecordingProgress>();
        ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + c.target), progress));
        ASSERT_TRUE(PumpUntil([&] { return !window.commands.empty(); }));
        EXPECT_EQ(window.commands, (std::vector<std::pair<int, long>>{{kCommandUpdateDownloaded, 0}}));
        ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    }
    std::filesystem::current_path(cwd);
    // Every folder holds the unpacked README, so odd names such as "-d.zip" or "y" still lead to
    // an archive that opens.
    for (const auto& folder : DownloadFolders())
        EXPECT_TRUE(std::filesystem::exists(folder / "README")) << folder;
    EXPECT_FALSE(std::filesystem::exists(home_.Path() / "x"));
    // A name of only dots or only dropped characters cannot serve as a file name, so the default
    // takes its place.
    EXPECT_EQ(ToUtf8(CDownloadAndInstallThread::ArchiveName("https://h.example/..")), kDefaultArchiveName);
    EXPECT_EQ(ToUtf8(CDownloadAndInstallThread::ArchiveName("https://h.example/%%%/")), kDefaultArchiveName);
}

TEST_F(UpdateJobs, OneDownloadAtATimeAndSilentWithoutAProgressWindow)
{
    Main().SetRoutes({{.target = "/slow.zip", .bodySize = 8 * 1024 * 1024, .chunk = 16384, .chunkPause = 0.005},
                      {.target = "/gone.zip", .status = 404}});
    RecordingMainWindow window(true);
    auto progress = std::make_shared<RecordingProgress>();
    ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/slow.zip"), progress));
    // The first download is still under way, so this start is refused. The single command checked
    // below shows that the refused one reported nothing either.
    EXPECT_FALSE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/slow.zip"), progress));
    // Cancelled by hand instead of by a byte count; the transfer notices at one of its next
    // reports.
    progress->cancelled = true;
    ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    EXPECT_EQ(window.commands, (std::vector<std::pair<int, long>>{{kCommandUpdateFailed, CURLE_WRITE_ERROR}}));

    window.commands.clear();
    // Without a progress object a failure is not posted. The wait is on IsRunning because no
    // command will come.
    ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/gone.zip"), nullptr));
    ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    EXPECT_TRUE(window.commands.empty());
}

TEST_F(UpdateJobs, AClosedMainWindowHearsNothing)
{
    Main().SetRoutes({{.target = "/slow.zip", .bodySize = 2 * 1024 * 1024, .chunk = 16384, .chunkPause = 0.002}});
    RecordingMainWindow window(true);
    auto progress = std::make_shared<RecordingProgress>();
    ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/slow.zip"), progress));
    // Only the frame goes; the recorder stays registered and would still note a command that was
    // posted. Nothing cancels the download here, so it runs on without its window.
    window.DestroyFrame();
    // The job is deleted after its completion step, which found no window to post to.
    ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    EXPECT_TRUE(window.commands.empty());
}

// The main window goes while the download runs and takes its progress
// window along: the reports on their way and the transfer's next ones reach
// no window, the transfer stops at its next chunk, and its outcome reaches
// nobody.
TEST_F(UpdateJobs, AClosedMainWindowTakesItsProgressWindowAlongAndTheTransferStops)
{
    constexpr uintmax_t kSize = 8 * 1024 * 1024;
    Main().SetRoutes({{.target = "/slow.zip", .bodySize = kSize, .chunk = 16384, .chunkPause = 0.002}});
    RecordingMainWindow window(true);
    // An empty element tree stands for the skin's "Dialog.Progress".
    auto* dialog = new CProgressDlg(new CWindow(nullptr, nullptr), window.GetWindow());
    dialog->Show();
    // Turns null when the dialog is destroyed. `dialog` itself must not be used once the frame is
    // gone, since the frame is its parent and deletes it.
    wxWeakRef<CProgressDlg> progress(dialog);
    // The job is given the dialog's feed and not the dialog, so the worker holds nothing that dies
    // with the window.
    ASSERT_TRUE(CDownloadAndInstallThread::Start(FromUtf8(Main().BaseUrl() + "/slow.zip"), dialog->GetFeed()));
    // Bytes arrived, so reports wait for the next pump, which has not run.
    std::filesystem::path archive;
    // The folder can exist before the archive does, so a missing file counts as "not yet"; the
    // overload with an error code reports that without throwing.
    auto arrived = [&] {
        std::vector<std::filesystem::path> folders = DownloadFolders();
        if (folders.size() != 1)
            return false;
        archive = folders[0] / "slow.zip";
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(archive, error);
        return !error && size > 0;
    };
    // WaitFor and not PumpUntil: pumping here would deliver the waiting reports while the window
    // still exists, and the case would not be tested.
    ASSERT_TRUE(WaitFor(arrived, std::chrono::milliseconds(20000)));
    window.DestroyFrame();
    EXPECT_FALSE(progress) << "gone with the main window";
    ASSERT_TRUE(PumpUntil([] { return !CDownloadAndInstallThread::IsRunning(); }));
    EXPECT_TRUE(window.commands.empty());
    // A file shorter than the 8 MiB on offer shows that the worker ended early and did not just
    // lose its listener.
    EXPECT_LT(std::filesystem::file_size(archive), kSize) << "the transfer stopped";
}

TEST_F(UpdateJobs, StartUpCheckFollowsTheSettingsAndTheSilence)
{
    Main().SetRoutes({{.target = "/counter/", .status = 200, .body = "1.16,6357,https://h.example/r.zip"}});
    wxDateTime now = wxDateTime::Now();
    CGeneralOptions general;
    // With the setting off no job is started at all, and the return value says so.
    general.checkForUpdates = false;
    EXPECT_FALSE(CCheckForUpdatesThread::StartAtStartUp(general, now));

    general.checkForUpdates = true;
    // Three days after the user silenced the notice the check still runs but only logs its find,
    // so the wait is on the log line.
    general.dontWarnNewVersionDate = now - wxTimeSpan::Days(3);
    RecordingMainWindow window(true);
    ASSERT_TRUE(CCheckForUpdatesThread::StartAtStartUp(general, now));
    ASSERT_TRUE(PumpUntil([&] { return Logged("0 New version is available: 1.16, library revision: 6357"); }));
    EXPECT_TRUE(window.newVersions.empty());

    // Eight days are past the silence, and the same reply now reaches the main window as a notice.
    general.dontWarnNewVersionDate = now - wxTimeSpan::Days(8);
    ASSERT_TRUE(CCheckForUpdatesThread::StartAtStartUp(general, now));
    ASSERT_TRUE(PumpUntil([&] { return !window.newVersions.empty(); }));
    EXPECT_EQ(window.newVersions, std::vector<std::string>{"https://h.example/r.zip 1.16 6357"});

    // A check the user started answers with a box even when there is nothing new; at start-up that
    // reply stays silent.
    RecordingBoxes boxes;
    Main().SetRoutes({{.target = "/counter/", .status = 200, .body = "1.15,6357"}});
    ASSERT_TRUE(CCheckForUpdatesThread::StartManual());
    ASSERT_TRUE(PumpUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"box message_no_new_version caption=caption.notice style=0"});
}

}  // namespace
