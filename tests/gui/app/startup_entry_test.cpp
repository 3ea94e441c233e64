// Start at login on each desktop, with the desktops' own tools replaced by
// stubs on PATH and a home folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/startup_entry.h"
#include "foundation/desktop.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"
#include "read_file.h"
#include "test_ports.h"

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders and replaces what the file held. Binary mode keeps the bytes
// exactly as given, which the Latin-1 case relies on.
void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `folder`, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    // Keyed by full path, so two equal snapshots mean the same files with the same bytes. Folders
    // themselves are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = ReadFile(entry.path());
    return files;
}

// Isolates each test from the real login: HOME points into a temporary folder, the tool stubs come
// first on PATH, and no desktop variable is set. A test then picks its desktop by setting a
// variable, writing a stub and calling DetectDesktop, in that order.
class StartupEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        // The values are copied before anything is changed, since a pointer from getenv may not
        // survive a later setenv. An unset variable is stored as nullopt, which differs from an
        // empty one.
        for (const char* name : {"HOME", "PATH", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        home = dir.Path() / "home";
        // This folder goes in front of the old PATH, so a stub wins over an installed tool of the
        // same name while other programs are still found.
        tools = dir.Path() / "tools";
        fs::create_directories(home);
        fs::create_directories(tools);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("PATH", (tools.string() + ":" + std::getenv("PATH")).c_str(), 1);
        ::unsetenv("GNOME_DESKTOP_SESSION_ID");
        ::unsetenv("KDE_FULL_SESSION");
        program = (dir.Path() / "bin" / "kavrinquorvel").string();
        Write(program, "");
        SetStartupInvocationPath(FromUtf8(program));
        // Errors arrive as message keys and are collected, so a test can check both which were
        // reported and how many.
        SetStartupErrorReporter([this](const char* key) { errors.push_back(key); });
    }
    void TearDown() override
    {
        // The reporter captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        SetStartupErrorReporter(nullptr);
        SetStartupInvocationPath(wxString());
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // The detected desktop outlives the test, so it is worked out again, and only after the
        // variables are back; otherwise later tests would see the stubbed desktop.
        DetectDesktop();
    }
    // A stub of a desktop tool that prints `output`.
    void Tool(const std::string& name, const std::string& output)
    {
        fs::path path = tools / name;
        // The output stands inside single quotes in the script, so it must not contain one itself.
        Write(path, "#!/bin/sh\nprintf '%s\\n' '" + output + "'\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    // The variable marks the session as GNOME and the stub supplies the version, so detection has
    // to run after both are in place.
    void Gnome(const std::string& version)
    {
        ::setenv("GNOME_DESKTOP_SESSION_ID", "this-is-deprecated", 1);
        Tool("gnome-session", "gnome gnome-session " + version);
        DetectDesktop();
    }
    fs::path SessionList() const { return home / ".gnome2/session-manual"; }
    fs::path DesktopFile() const { return home / ".config/autostart/KavrinQuorvel.desktop"; }
    // The program's client k as the list holds it.
    std::string Client(int k) const
    {
        // Every line of a client carries its index, so Client(2) starts with
        // "2,RestartStyleHint=3". Removing an earlier client therefore means rewriting the lines
        // of those after it.
        std::string n = std::to_string(k);
        return n + ",RestartStyleHint=3\n" + n + ",Priority=50\n" + n + ",RestartCommand=" + program + "\n" + n +
               ",Program=" + program + "\n";
    }

    TempDir dir;
    fs::path home;
    fs::path tools;
    std::string program;
    std::vector<std::string> errors;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace

TEST_F(StartupEntryTest, GnomeBefore214KeepsTheProgramAsASessionClient)
{
    // 2.8.1 is older than 2.14 because the fields compare as numbers, 8 against 14.
    Gnome("2.8.1");
    const std::string other0 = "0,RestartStyleHint=3\n0,Priority=50\n0,RestartCommand=/usr/bin/a\n0,Program=/usr/bin/a\n";
    const std::string other1 = "1,RestartStyleHint=3\n1,Priority=50\n1,RestartCommand=/usr/bin/b\n1,Program=/usr/bin/b\n";
    // Bytes that are not UTF-8 stay as they are.
    const std::string latin1 = "# caf\xE9\n";
    // The field before only tells whether a list exists at all; its text comes from content. In
    // the removal case the count goes from 3 to 2, and clients 1 and 2 become 0 and 1, which is
    // exactly other0 followed by other1.
    const struct {
        const char* name;
        const char* before;  // null: no list
        std::string content;
        bool create;
        std::string expected;
    } cases[] = {
        {"no list", nullptr, "", true, "\n[Default]\nnum_clients=1\n" + Client(0)},
        {"two clients become three", "", latin1 + "[Default]\nnum_clients=2\n" + other0 + other1, true,
         latin1 + "[Default]\nnum_clients=3\n" + other0 + other1 + Client(2)},
        {"a list that names the program stays", "", "[Default]\nnum_clients=1\n" + Client(0), true,
         "[Default]\nnum_clients=1\n" + Client(0)},
        {"an empty list gets the program and keeps what follows", "",
         "[Default]\nnum_clients=0\n[Other]\nkept=1\n", true,
         "[Default]\nnum_clients=1\n" + Client(0) + "[Other]\nkept=1\n"},
        {"removing client 0 of 3 renumbers the rest", "",
         "[Default]\nnum_clients=3\n" + Client(0) +
             "1,RestartStyleHint=3\n1,Priority=50\n1,RestartCommand=/usr/bin/a\n1,Program=/usr/bin/a\n" +
             "2,RestartStyleHint=3\n2,Priority=50\n2,RestartCommand=/usr/bin/b\n2,Program=/usr/bin/b\n",
         false, "[Default]\nnum_clients=2\n" + other0 + other1},
        {"removing from a list without the program leaves it", "", "[Default]\nnum_clients=2\n" + other0 + other1,
         false, "[Default]\nnum_clients=2\n" + other0 + other1},
        {"removing from an empty list leaves it", "", "[Default]\nnum_clients=0\n", false,
         "[Default]\nnum_clients=0\n"},
    };
    for (const auto& row : cases) {
        // Each case starts without the folder, so no list is carried over from the one before.
        fs::remove_all(home / ".gnome2");
        if (row.before)
            Write(SessionList(), row.content);
        if (row.create)
            CreateStartupEntry();
        else
            RemoveStartupEntry();
        EXPECT_EQ(ReadFile(SessionList()), row.expected) << row.name;
        // The old session list and the autostart file exclude each other: this version must write
        // only the list.
        EXPECT_FALSE(fs::exists(DesktopFile())) << row.name;
    }
    EXPECT_TRUE(errors.empty());
    // Without a list, removing does nothing at all.
    fs::remove_all(home / ".gnome2");
    RemoveStartupEntry();
    // Removing must not create an empty list as a side effect.
    EXPECT_FALSE(fs::exists(SessionList()));
}

TEST_F(StartupEntryTest, GnomeFrom214AndXfceWriteTheAutostartDesktopFile)
{
    Gnome("2.20.0");
    const std::string expected = "[Desktop Entry]\nEncoding=UTF-8\nName=KavrinQuorvel\nComment=VoIP Softphone\nExec=" +
                                 program + "\nTerminal=false\nIcon=\nType=Application\n";
    CreateStartupEntry();
    EXPECT_EQ(ReadFile(DesktopFile()), expected);
    // Rewritten at every start with the path of the day.
    Write(DesktopFile(), "stale");
    // The stale text is gone afterwards, so the file is replaced as a whole and not added to or
    // left alone because it exists.
    CreateStartupEntry();
    EXPECT_EQ(ReadFile(DesktopFile()), expected);
    EXPECT_FALSE(fs::exists(SessionList()));
    RemoveStartupEntry();
    EXPECT_FALSE(fs::exists(DesktopFile()));
    EXPECT_TRUE(errors.empty());
}

TEST_F(StartupEntryTest, KdeWritesAnExecutableLauncherIntoItsAutostartFolder)
{
    // The test never creates this folder, so creating the entry has to make it.
    fs::path folder = home / ".kde/Autostart";
    ::setenv("KDE_FULL_SESSION", "true", 1);
    Tool("kde-config", folder.string());
    DetectDesktop();
    CreateStartupEntry();
    fs::path script = folder / "KavrinQuorvel.sh";
    EXPECT_EQ(ReadFile(script), "#!/bin/sh\n" + program + "\n");
    // The launcher is a script, so it needs the execute bit as well as the right text.
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    RemoveStartupEntry();
    EXPECT_FALSE(fs::exists(script));
    EXPECT_TRUE(errors.empty());

    // Without a folder from kde-config: the message on, nothing off.
    fs::remove(tools / "kde-config");
    // Detection runs again so that the folder found earlier is no longer known.
    DetectDesktop();
    auto before = Snapshot(dir.Path());
    CreateStartupEntry();
    RemoveStartupEntry();
    // Two calls but one message: only creating reports the missing folder, while removing stays
    // silent.
    EXPECT_EQ(errors, std::vector<std::string>{"error_append_login_item_missing_folder"});
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST_F(StartupEntryTest, WithoutADesktopNothingIsTouched)
{
    DetectDesktop();
    // The rest of the test means nothing if a desktop was detected, so it stops here in that case.
    ASSERT_EQ(GetDesktopState().kind, kDesktopNone);
    // This is the path the GNOME entry would use, so a removal that ignored the missing desktop
    // would delete the file and show up in the snapshot.
    Write(DesktopFile(), "someone else's");
    auto before = Snapshot(dir.Path());
    CreateStartupEntry();
    RemoveStartupEntry();
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_TRUE(errors.empty());
}

TEST_F(StartupEntryTest, TheProgramsPathIsFoundAndQuotedWhereItMustBe)
{
    fs::path onPath = tools / "kqphone";
    // The file is empty and never made executable, so the search along PATH goes by the file being
    // there.
    Write(onPath, "");
    fs::path work = dir.Path() / "work";
    fs::create_directories(work / "sub");
    fs::path old = fs::current_path();
    // The working folder belongs to the whole process, so it is put back after the cases. Names
    // with a slash resolve against it, and "./" is dropped from the result. The file
    // sub/kavrinquorvel is never created, so such paths are not checked for existence.
    fs::current_path(work);
    const struct {
        const char* name;
        std::string invoked;
        std::string expected;
    } cases[] = {
        {"absolute", "/opt/kq/kavrinquorvel", "/opt/kq/kavrinquorvel"},
        {"bare name on PATH", "kqphone", onPath.string()},
        {"bare name nowhere", "no-such-program-here", ""},
        {"dot slash", "./kavrinquorvel", work.string() + "/kavrinquorvel"},
        {"relative with a slash", "sub/kavrinquorvel", work.string() + "/sub/kavrinquorvel"},
    };
    for (const auto& row : cases) {
        SetStartupInvocationPath(FromUtf8(row.invoked));
        EXPECT_EQ(ToUtf8(FindStartupExecutable()), row.expected) << row.name;
    }
    fs::current_path(old);

    // A plain path stays bare in both forms. The desktop form uses double quotes and escapes
    // twice, once for the quoting and once for the file's string values: a dollar sign gets two
    // backslashes in front, a backslash becomes four, and a percent sign is doubled because a
    // single one starts a field code. The shell form uses single quotes, where only a single quote
    // needs care: it closes the string, adds an escaped quote and opens it again.
    const struct {
        const char* path;
        const char* exec;
        const char* shell;
    } quoting[] = {
        {"/usr/bin/kavrinquorvel", "/usr/bin/kavrinquorvel", "/usr/bin/kavrinquorvel"},
        {"/home/a b/kq", "\"/home/a b/kq\"", "'/home/a b/kq'"},
        {"/x/it's", "\"/x/it's\"", "'/x/it'\\''s'"},
        {"/x/$HOME\"`\\", "\"/x/\\\\$HOME\\\\\"\\\\`\\\\\\\\\"", "'/x/$HOME\"`\\'"},
        {"/x/100%", "\"/x/100%%\"", "'/x/100%'"},
    };
    for (const auto& row : quoting) {
        EXPECT_EQ(QuoteForDesktopExec(row.path), row.exec) << row.path;
        EXPECT_EQ(QuoteForShell(row.path), row.shell) << row.path;
    }

    // A program that cannot be found makes no entry.
    Gnome("2.20.0");
    // GNOME is set up first, so the missing program is the only thing that can stop the entry.
    SetStartupInvocationPath("no-such-program-here");
    CreateStartupEntry();
    EXPECT_EQ(errors, std::vector<std::string>{"error_append_login_item_missing_executable"});
    EXPECT_FALSE(fs::exists(DesktopFile()));
}

// Fields compare as numbers from the left and a missing one counts as zero: 2.14 equals 2.14.0,
// while 3 beats 2.14.0 on its first field alone.
TEST(StartupVersions, ComparedFieldByField)
{
    const struct {
        const char* left;
        const char* right;
        int expected;
    } cases[] = {{"2.8.1", "2.14.0", -1}, {"2.14", "2.14.0", 0}, {"2.20.0", "2.14.0", 1}, {"0.0.0", "2.14.0", -1},
                 {"3", "2.14.0", 1}};
    for (const auto& row : cases)
        EXPECT_EQ(CompareVersions(row.left, row.right), row.expected) << row.left << " " << row.right;
}
