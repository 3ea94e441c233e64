// The debug log: level filtering, the engine log file it names, and the log window's lines.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/regex.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "bindings/engine_table.h"
#include "engine_table_double.h"
#include "foundation/debug_log.h"
#include "foundation/diagnostic_options.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"
#include "peer_process.h"
#include "settings_fixture.h"
#include "test_ports.h"

namespace {

// Checks the debug log from the caller's side and at each place a line can end up. The fixture
// installs a recording engine double in the global call table and an observer that stores each
// message as its level, a blank and its text; tests then send lines through Log or LogFormat and
// compare what reached the observer, the engine's WriteLog or the text control. A second fixture
// turns logging on through CDiagnosticOptions and reads the file itself. The observer, window
// control and engine table outlive a test, so TearDown clears them; the observer also captures the
// fixture and must not outlast it.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineTableDouble::Instance().Install(EngineApi());
        SetLogObserver([this](const wxString& text, int level) { seen.push_back(std::to_string(level) + " " + ToUtf8(text)); });
    }
    void TearDown() override
    {
        SetLogObserver(nullptr);
        SetLogWindowControl(nullptr);
        EngineApi() = CallManagerApi{};
    }
    std::vector<std::string> seen;
};

TEST_F(DebugLog, LevelFiltering)
{
    {
        // The block's scope matters: lines are delivered only while this object lives, so the Log
        // call after the block leaves no entry. It starts at level 0, which drops the first detail
        // line (level 3) until SetLogLevel lets it through.
        CDebugLog log(kLogAlways);
        Log("detail", kLogDetail);
        Log("always", kLogAlways);
        SetLogLevel(kLogDetail);
        Log("detail now", kLogDetail);
        LogFormat(kLogDetail, "formatted %d %s", 5, "x");
        EXPECT_EQ(GetLogLevel(), kLogDetail);
    }
    Log("after the log is gone", kLogAlways);
    EXPECT_EQ(seen, (std::vector<std::string>{"0 always", "3 detail now", "3 formatted 5 x"}));
    EXPECT_TRUE(EngineTableDouble::Instance().CallsOf("WriteLog").empty()) << "no file logging: no engine lines";
}

TEST_F(DebugLog, EnablingNamesTheEngineLogFileAndForwardsLines)
{
    TempDir dir;
    CDebugLog log(kLogDetail);
    EngineTableDouble& engine = EngineTableDouble::Instance();
    ASSERT_TRUE(StartFileLogging(FromUtf8(dir.Path().string())));
    EXPECT_TRUE(IsFileLogging());
    std::string file = ToUtf8(GetLogFileName());
    // The digits can't be known in advance, so the name is checked by shape: 8 digits, an
    // underscore, 6 digits. The exact string is then compared with the one the engine was told to
    // open.
    wxRegEx name("^" + wxString(dir.Path().string()) + "/logfile_[0-9]{8}_[0-9]{6}\\.txt$");
    EXPECT_TRUE(name.Matches(file)) << file;
    EXPECT_EQ(engine.Texts({"OpenLogFile"}), std::vector<std::string>{"OpenLogFile(" + file + ")"});
    // With logging off an empty folder would select the home folder; here the call succeeds
    // without a second OpenLogFile, so the file in use stays.
    EXPECT_TRUE(StartFileLogging("")) << "already on: nothing more";
    EXPECT_EQ(engine.CallsOf("OpenLogFile").size(), 1u);
    Log(wxString::FromUTF8("line \xc3\xa9"), kLogDetail);
    EXPECT_EQ(engine.Texts({"WriteLog"}), std::vector<std::string>{"WriteLog(line \xc3\xa9)"});
    StopFileLogging();
    EXPECT_EQ(engine.CallsOf("DisableLogging").size(), 1u);
    EXPECT_FALSE(IsFileLogging());
}

TEST_F(DebugLog, EmptyFolderMeansTheHomeFolderAndAFailedOpenLeavesLoggingOff)
{
    CDebugLog log(kLogDetail);
    // A negative result from the engine has to come back as false with the logging flag still off.
    // The chosen name stays readable after the failure, which lets the test see the home folder.
    EngineTableDouble::Instance().SetResult("OpenLogFile", -2);
    EXPECT_FALSE(StartFileLogging(""));
    EXPECT_FALSE(IsFileLogging());
    EXPECT_TRUE(GetLogFileName().StartsWith(wxGetHomeDir() + "/logfile_"));
}

// The engine's own logger writes the file: private, with the GUI's lines, and
// no password even when a settings file that holds one goes wrong.
class DebugLogFile : public SettingsTest {};

TEST_F(DebugLogFile, EngineLogFileIsPrivateAndHoldsNoPassword)
{
    ::umask(022);
    // This level drops detail lines, so the detail line found in the file later proves that Apply
    // raised it.
    SetLogLevel(kLogAlways);
    CDiagnosticOptions diagnostics;
    diagnostics.logFolder = FromUtf8(dir.File("logs"));
    std::filesystem::create_directories(dir.File("logs"));
    diagnostics.enableDebugLog = true;
    diagnostics.Apply(false);
    ASSERT_TRUE(IsFileLogging());
    const std::string file = ToUtf8(GetLogFileName());
    EXPECT_EQ(file.rfind(dir.File("logs") + "/logfile_", 0), 0u) << file;

    Log("a detail line for the file", kLogDetail);
    const std::string secret = "hunter2-do-not-log";
    // The text breaks off inside a closing tag, after the whole password, so an error message that
    // quoted its input would carry the secret into the log.
    WriteText(dir.File("Test.xml"), "<root><section><password>" + secret + "</password></sect");
    TestRoot broken;
    broken.ExchangeFile(dir.File("Test.xml"), "root", false);  // kept aside, logged by its path
    // The secret now goes through a good save and a good load as well. The comparison after them
    // shows that the password really made the round trip and was not just missing from the log
    // because it was never handled.
    broken.section.password = FromUtf8(secret);
    broken.ExchangeFile(dir.File("Test.xml"), "root", true);
    broken.ExchangeFile(dir.File("Test.xml"), "root", false);
    EXPECT_EQ(ToUtf8(broken.section.password), secret);
    diagnostics.enableDebugLog = false;
    diagnostics.SetChanged(true);
    diagnostics.Apply(false);
    EXPECT_FALSE(IsFileLogging());

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Under the umask of 022 a file created with the usual mode would be 0644, so 0600 shows that
    // access was narrowed explicitly.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string content = ReadFile(file);
    EXPECT_NE(content.find("a detail line for the file"), std::string::npos) << content;
    EXPECT_NE(content.find("could not be read"), std::string::npos) << "the unreadable file is logged";
    EXPECT_EQ(content.find(secret), std::string::npos) << "no password in the log file";
}

TEST(LogLine, WindowFormat)
{
    // The wxDateTime constructor takes the day before the month, so this is 5 February.
    wxDateTime when(5, wxDateTime::Feb, 2010, 11, 40, 53);
    EXPECT_EQ(FormatLogLine("text", when), "2010-02-05 11:40:53: text\n");
    EXPECT_EQ(FormatLogLine("ends\n", when), "2010-02-05 11:40:53: ends\n") << "no second line break";
}

TEST_F(DebugLog, WindowGetsLinesAndWorkerLinesArriveAfterThePump)
{
    REQUIRE_GUI_TOOLKIT();
    EngineTableDouble& engine = EngineTableDouble::Instance();
    ASSERT_EQ(EngineApi().InitializeLibrary(nullptr, 1, 2), 0);  // the double now takes custom events
    CDebugLog log(kLogDetail);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "log");
    auto* text = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    SetLogWindowControl(text);
    Log("from the GUI thread", kLogAlways);
    Log("", kLogAlways);
    // The thread is joined before the window is read, so its Log call has already returned. Its
    // line is still absent because only the GUI thread may touch the control; ProcessEvents
    // delivers it.
    std::thread([] { Log("from a worker", kLogAlways); }).join();
    wxString before = GetLogWindowText();
    EXPECT_TRUE(before.Contains(": from the GUI thread\n"));
    EXPECT_FALSE(before.Contains("from a worker"));
    EngineApi().ProcessEvents();
    wxString after = GetLogWindowText();
    EXPECT_TRUE(after.Contains(": from a worker\n"));
    wxRegEx line("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: from the GUI thread\n");
    EXPECT_TRUE(line.Matches(after)) << ToUtf8(after);
    EXPECT_EQ(after.Freq('\n'), 2u) << "an empty text never reaches the window";
    // Deleting the frame destroys the text control with it, so the log has to let go of the
    // control first.
    SetLogWindowControl(nullptr);
    delete frame;
    engine.Reset();
}

}  // namespace
