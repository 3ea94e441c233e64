// Desktop detection and the browser, mail and file openers, with stand-in programs on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/desktop.h"
#include "foundation/utf8.h"
#include "peer_process.h"
#include "required_programs.h"
#include "settings_fixture.h"

namespace {

// Runs the openers and helpers against small shell scripts in a temporary folder at the head of
// PATH, so that what a launched program receives can be read back from a file. A test writes a
// script with Recorder, picks a desktop by SetDesktopKindForTest or environment variables, calls
// an opener and lets WaitForRecord wait for the result. The base SetUp runs first because bin lies
// in its folder, and the base TearDown runs last. PATH, the desktop kind and the run-time browser
// belong to the whole process, so TearDown resets them.
class Desktop : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        bin = dir.Path() / "bin";
        std::filesystem::create_directories(bin);
        const char* path = std::getenv("PATH");
        // Copied before PATH is replaced, since setenv may invalidate the pointer that getenv
        // returned.
        m_oldPath = path ? path : "";
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("GNOME_DESKTOP_SESSION_ID");
        ::unsetenv("KDE_FULL_SESSION");
    }
    void TearDown() override
    {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        ::unsetenv("GNOME_DESKTOP_SESSION_ID");
        ::unsetenv("KDE_FULL_SESSION");
        SetDesktopKindForTest(kDesktopNone);
        SetRuntimeBrowser(false, "");
        SettingsTest::TearDown();
    }

    // A stand-in program that records its argument count and arguments, one a line.
    std::string Recorder(const std::string& name)
    {
        std::string record = dir.File(name + ".record");
        // The shell's printf repeats its format for each argument, so the count and every argument
        // get a line of their own. The output goes to a .tmp file and is then renamed, because
        // WaitForRecord looks only for existence and could otherwise read a half-written record.
        Script(name, "printf '%s\\n' \"$#\" \"$@\" > " + record + ".tmp && mv " + record + ".tmp " + record);
        return record;
    }
    // Writing the same name again replaces the earlier script, which the version test uses.
    // Without the execute bits the program could not be started.
    void Script(const std::string& name, const std::string& body)
    {
        std::string file = (bin / name).string();
        WriteText(file, "#!/bin/sh\n" + body + "\n");
        ::chmod(file.c_str(), 0755);
    }
    std::string WaitForRecord(const std::string& record)
    {
        // A timeout is recorded as a failure but does not stop the helper, which still goes on to
        // read the file.
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
        return ReadFile(record);
    }

    std::filesystem::path bin;

private:
    std::string m_oldPath;
};

TEST_F(Desktop, UrlWithShellSyntaxReachesTheLauncherAsOneArgument)
{
    std::string record = Recorder("gnome-open");
    SetDesktopKindForTest(kDesktopGnome);
    std::string marker = dir.File("pwned");
    // The blank would split the URL in a shell, and the semicolon, the $( ) and the backticks
    // would each run touch. A recorded count of 1 and no marker file show that no shell took the
    // text apart.
    std::string url = "http://example.com/a b?x=1&y=$(touch " + marker + ");touch " + marker + " `touch " + marker + "`";
    OpenUrl(FromUtf8(url));
    EXPECT_EQ(WaitForRecord(record), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing else ran";
}

TEST_F(Desktop, LauncherChoiceFollowsTheDesktop)
{
    std::string gnome = Recorder("gnome-open");
    SetDesktopKindForTest(kDesktopKde);  // KDE without kfmclient falls back to gnome-open
    OpenUrl("http://kde.example/");
    EXPECT_EQ(WaitForRecord(gnome), "1\nhttp://kde.example/\n");

    // Once this script exists the same desktop kind picks it instead of gnome-open, so an earlier
    // fallback is not remembered.
    std::string kde = Recorder("kfmclient");
    CUrlLauncher launcher;
    launcher.SetUseDefaultBrowser(false);
    ASSERT_EQ(launcher.GetCommand().size(), 2u);
    EXPECT_EQ(launcher.GetCommand()[1], "openURL");
    // The command holds the program and "openURL"; Open adds the URL behind them, which makes the
    // recorded count 2.
    launcher.Open("http://x/");
    EXPECT_EQ(WaitForRecord(kde), "2\nopenURL\nhttp://x/\n");
}

TEST_F(Desktop, RunTimeBrowserCommandKeepsItsOwnArguments)
{
    std::string record = Recorder("mybrowser");
    // The configured text is split at the blank into a program and an option, and the URL follows
    // as a separate argument, giving 2.
    SetRuntimeBrowser(true, "mybrowser --new-window");
    OpenUrl("http://a/");
    EXPECT_EQ(WaitForRecord(record), "2\n--new-window\nhttp://a/\n");
}

TEST_F(Desktop, MailOpensAMailtoUrlWithBothParameters)
{
    std::string record = Recorder("gnome-open");
    SetDesktopKindForTest(kDesktopGnome);
    SendMail("a@b.example", "", "");
    EXPECT_EQ(WaitForRecord(record), "1\nmailto:a@b.example?subject=&body=\n");
    // The old record has to go, or the next wait would return at once with the first mail's text.
    std::filesystem::remove(record);
    // The blank turns into %20 and the ampersand into %26; a bare ampersand would start another
    // parameter of the URL.
    SendMail("a@b.example", "Hi there", "x&y");
    EXPECT_EQ(WaitForRecord(record), "1\nmailto:a@b.example?subject=Hi%20there&body=x%26y\n");
}

TEST_F(Desktop, UnknownDesktopLogsAndStartsNothing)
{
    // A launcher is present on PATH, so it is the unknown desktop kind alone that keeps it from
    // being chosen.
    Recorder("gnome-open");
    SetDesktopKindForTest(kDesktopNone);
    OpenUrl("http://a/");
    LaunchFile("/tmp/some file.tif");
    LaunchFile("");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0 No browser launcher found.");
    EXPECT_EQ(lines[1], "0 Unknown desktop manager, failed to launch /tmp/some file.tif");
    EXPECT_EQ(lines[2], "0 Launching file: missing file name to open.");
    CUrlLauncher launcher;
    launcher.SetUseDefaultBrowser(false);
    launcher.Open("");
    EXPECT_EQ(lines.back(), "0 Cannot open empty URL.");
}

TEST_F(Desktop, FileWithBlanksOpensAsOneFile)
{
    std::string record = Recorder("kfmclient");
    SetDesktopKindForTest(kDesktopKde);
    LaunchFile("/tmp/a fax; rm -rf x.tif");
    EXPECT_EQ(WaitForRecord(record), "2\nexec\n/tmp/a fax; rm -rf x.tif\n");
}

TEST_F(Desktop, DetectsGnomeAndItsVersion)
{
    ::setenv("GNOME_DESKTOP_SESSION_ID", "this-is-deprecated", 1);
    // This script prints nothing, and a missing version reads as 0.0.0. The later script puts an
    // unrelated line first, so the version has to be searched for in the output.
    Script("gnome-session", "true");
    DetectDesktop();
    EXPECT_EQ(GetDesktopState().kind, kDesktopGnome);
    EXPECT_EQ(GetDesktopState().gnomeVersion, "0.0.0");
    Script("gnome-session", "echo 'something else'; echo 'GNOME gnome-session 2.28.0'");
    DetectDesktop();
    EXPECT_EQ(GetDesktopState().gnomeVersion, "2.28.0");
}

TEST_F(Desktop, DetectsKdeAndItsAutostartFolder)
{
    ::setenv("KDE_FULL_SESSION", "true", 1);
    // The CR and LF after the path are cut off and a closing slash is added.
    Script("kde-config", "printf '/home/u/.kde/Autostart\\r\\n'");
    DetectDesktop();
    EXPECT_EQ(GetDesktopState().kind, kDesktopKde);
    EXPECT_EQ(GetDesktopState().autostartFolder, "/home/u/.kde/Autostart/");
}

TEST_F(Desktop, RunCommandPassesWordsAndBoundsTheOutput)
{
    char buffer[16] = {};
    // The size is the buffer's capacity on the way in and the number of bytes stored on the way
    // out. The first call stores 9 bytes; with a capacity of 3 the second keeps "abc" of six
    // letters and still succeeds.
    size_t size = sizeof buffer;
    ASSERT_TRUE(RunCommand({"printf", "%s|", "a b", "$(x)"}, buffer, &size));
    EXPECT_EQ(std::string(buffer, size), "a b|$(x)|");
    size = 3;
    ASSERT_TRUE(RunCommand({"printf", "abcdef"}, buffer, &size));
    EXPECT_EQ(std::string(buffer, size), "abc");
    size = sizeof buffer;
    EXPECT_FALSE(RunCommand({"no-such-program-here"}, buffer, &size));
}

TEST_F(Desktop, UnzipsIntoTheFolderAndChangesModes)
{
    REQUIRE_PROGRAMS("unzip", "python3");
    std::string folder = dir.File("update");
    std::filesystem::create_directories(folder);
    // A leading dash could pass for an option and the blank for a word break if the name were
    // handed on carelessly.
    std::string archive = folder + "/-odd name.zip";
    std::string make = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                       "z.writestr('inside.txt','content'); z.close()\" '" + archive + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    EXPECT_TRUE(UnzipArchive(FromUtf8(archive), FromUtf8(folder)));
    EXPECT_EQ(ReadFile(folder + "/inside.txt"), "content");
    std::string script = folder + "/-start.sh";
    WriteText(script, "#!/bin/sh\n");
    ::chmod(script.c_str(), 0644);
    // The script starts as 0644, so the execute bit checked below can only come from this call.
    EXPECT_TRUE(ChangeFileMode(FromUtf8(script), "+x"));
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST_F(Desktop, DnsDetectorNoticesChangedServers)
{
    std::string resolver = dir.File("resolv.conf");
    WriteText(resolver, "# comment\nnameserver 10.0.0.1\nsearch example\n");
    // Construction takes the first reading of the servers, so an untouched file counts as
    // unchanged. HasChanged then stores what it has seen, which is why a change is reported once
    // and the next call returns false.
    CDnsDetector detector({}, resolver);
    EXPECT_FALSE(detector.HasChanged());
    WriteText(resolver, "nameserver 10.0.0.1\nnameserver 10.0.0.2\n");
    EXPECT_TRUE(detector.HasChanged());
    EXPECT_FALSE(detector.HasChanged());
}

}  // namespace
