// Path strings, the per-user folder and the data-file search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/folders.h"
#include "foundation/path.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

// Checks how paths are edited as plain strings, and where files are searched for, created and
// saved. The string cases run from a table and need no disk. The folder tests use a fixture that
// makes a shared and a work folder, points the search at the first and moves the process into the
// second, so the place a file is found shows which location wins. The working folder and the
// shared folder setting hold for the whole process, and TearDown puts them back before the base
// class finishes.
TEST(CPathTest, Operations)
{
    struct Case {
        const char* name;
        const char* start;
        // Changes the path in place. A dot counts as an extension only behind the last separator:
        // "/a.d/b" has none, so ".txt" is added and the folder keeps its dot, while "/a/b.tar.gz"
        // loses only ".gz".
        std::function<void(CPath&)> edit;
        const char* result;
    } cases[] = {
        {"trailing separators go", "/home/user//", [](CPath&) {}, "/home/user"},
        {"append to a folder", "/home/user/", [](CPath& p) { p.Append("file.txt", '/'); }, "/home/user/file.txt"},
        {"append to empty", "", [](CPath& p) { p.Append("name", '/'); }, "name"},
        {"append name with separator", "/a", [](CPath& p) { p.Append("/b/", '/'); }, "/a/b"},
        {"strip file name", "/a/b.txt", [](CPath& p) { p.StripFileName('/'); }, "/a"},
        {"strip bare file name", "b.txt", [](CPath& p) { p.StripFileName('/'); }, ""},
        {"replace file name", "/a/b.txt", [](CPath& p) { p.ReplaceFileName("c.doc", '/'); }, "/a/c.doc"},
        {"strip folder", "/a/b.txt", [](CPath& p) { p.StripFolder('/'); }, "b.txt"},
        {"strip folder of bare name", "b.txt", [](CPath& p) { p.StripFolder('/'); }, "b.txt"},
        {"replace folder", "/a/b.txt", [](CPath& p) { p.ReplaceFolder("/x/y/", '/'); }, "/x/y/b.txt"},
        {"replace extension", "/a/b.tif", [](CPath& p) { p.ReplaceExtension("tiff", '/', '.'); }, "/a/b.tiff"},
        {"dot in folder is no extension", "/a.d/b", [](CPath& p) { p.ReplaceExtension("txt", '/', '.'); },
         "/a.d/b.txt"},
        {"extension with its dot", "/a/b", [](CPath& p) { p.ReplaceExtension(".txt", '/', '.'); }, "/a/b.txt"},
        {"strip extension", "/a/b.tar.gz", [](CPath& p) { p.StripExtension('/', '.'); }, "/a/b.tar"},
    };
    for (const Case& c : cases) {
        // The constructor already drops trailing separators, which is why the first case passes
        // with an edit that does nothing.
        CPath path(c.start, '/');
        c.edit(path);
        EXPECT_EQ(ToUtf8(path), c.result) << c.name;
    }
}

class Folders : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::create_directories(dir.Path() / "shared");
        std::filesystem::create_directories(dir.Path() / "work");
        SetSharedDataFolderForTest(FromUtf8((dir.Path() / "shared").string() + "/"));
        std::filesystem::current_path(dir.Path() / "work");
    }
    void TearDown() override
    {
        // The working folder lies inside the temporary one, so the process leaves it before the
        // base class cleans up.
        std::filesystem::current_path(m_oldCwd);
        SetSharedDataFolderForTest("");
        SettingsTest::TearDown();
    }
    std::filesystem::path m_oldCwd;
};

TEST_F(Folders, SettingsFolderIsPrivateAndInTheHomeFolder)
{
    ::umask(022);
    // The call creates the folder as well as naming it, or the stat below would fail. Under the
    // umask of 022 a plain mkdir would give 0755, so 0700 has to be set explicitly.
    wxString folder = GetSettingsFolder();
    EXPECT_EQ(ToUtf8(folder), dir.Path().string() + "/.KavrinQuorvel/");
    struct stat info {};
    ASSERT_EQ(::stat(ToUtf8(folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // This result has no closing slash, unlike the settings folder's, so a file name can't simply
    // be appended to it.
    wxString history = GetSettingsSubfolder("History");
    EXPECT_EQ(ToUtf8(history), dir.Path().string() + "/.KavrinQuorvel/History");
    ASSERT_EQ(::stat(ToUtf8(history).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Folders, DataFileSearchOrder)
{
    const std::string settings = ToUtf8(GetSettingsFolder()) + "Config.xml";
    const std::string shared = (dir.Path() / "shared" / "Config.xml").string();
    const std::string work = (dir.Path() / "work" / "Config.xml").string();
    // From here on, copies are added in places of rising priority while the lower ones stay, so
    // each answer shows one place beating those below it: settings, program, working and then
    // shared folder. A name found nowhere still yields the settings path, so the result is no
    // proof that the file exists.
    EXPECT_EQ(ToUtf8(FindDataFile("Config.xml")), settings) << "nothing anywhere: the settings folder";
    WriteText(settings, "<options/>");
    EXPECT_EQ(ToUtf8(FindDataFile("Config.xml")), settings);
    // Beside the executable: a name of this test's own, removed again.
    const std::string name = "Search-" + std::to_string(::getpid()) + ".xml";
    // The program's folder is outside the temporary one and may be shared by test processes
    // running side by side; the process id in the name keeps them apart.
    const std::string besideProgram = ToUtf8(GetExecutableFolderPath(FromUtf8(name)));
    WriteText(ToUtf8(GetSettingsFolder()) + name, "<options/>");
    WriteText(besideProgram, "<options/>");
    EXPECT_EQ(ToUtf8(FindDataFile(FromUtf8(name))), besideProgram) << "the program's folder before the settings folder";
    WriteText((dir.Path() / "work" / name).string(), "<options/>");
    EXPECT_EQ(ToUtf8(FindDataFile(FromUtf8(name))), (dir.Path() / "work" / name).string())
        << "the working folder before the program's folder";
    // TearDown would not reach this file, so it is removed by hand.
    std::filesystem::remove(besideProgram);
    WriteText(work, "<options/>");
    EXPECT_EQ(ToUtf8(FindDataFile("Config.xml")), work) << "the working folder before the settings folder";
    WriteText(shared, "<options/>");
    EXPECT_EQ(ToUtf8(FindDataFile("Config.xml")), shared) << "the shared folder first";
}

TEST_F(Folders, SavesAlwaysLandInThePerUserFolder)
{
    const std::string shared = (dir.Path() / "shared" / "Config.xml").string();
    // The vendor element is never set by the test, so finding it in the saved file shows that a
    // save edits the existing content rather than writing only known settings.
    const std::string sharedText = "<root><section><scale>5</scale></section><vendor>v</vendor></root>";
    WriteText(shared, sharedText);
    TestRoot root;
    root.LoadDataFile("Config.xml", "root");
    EXPECT_EQ(root.section.scale.Get(), 5);
    root.section.scale = 6;
    // The settings came from the shared file, but the save creates a copy in the user's folder.
    // The next save finds that copy and changes its 6 to 7.
    root.SaveDataFile("Config.xml", "root");
    EXPECT_EQ(ReadFile(shared), sharedText) << "the shared copy is never written";
    std::string mine = ReadFile(ToUtf8(GetUserDataFile("Config.xml")));
    EXPECT_NE(mine.find("<scale>6</scale>"), std::string::npos) << mine;
    EXPECT_NE(mine.find("<vendor>v</vendor>"), std::string::npos) << "the first save keeps the found file's content";
    root.section.scale = 7;
    root.SaveDataFile("Config.xml", "root");
    EXPECT_NE(ReadFile(ToUtf8(GetUserDataFile("Config.xml"))).find("<scale>7</scale>"), std::string::npos);

    // The next start reads what the user saved, not the shared copy found first.
    TestRoot again;
    again.LoadDataFile("Config.xml", "root");
    EXPECT_EQ(again.section.scale.Get(), 7);
    EXPECT_EQ(ToUtf8(FindDataFile("Config.xml")), shared) << "the search itself keeps its order";
    // Loading prefers the user's copy, while FindDataFile still names the shared one. Loading from
    // the latter would bring back the scale of 5 and lose the user's 7.
    EXPECT_EQ(ToUtf8(FindFileToLoad("Config.xml")), ToUtf8(GetUserDataFile("Config.xml")));
}

TEST_F(Folders, MakeFolderTreeMakesParents)
{
    std::string deep = (dir.Path() / "x" / "y" / "z").string();
    EXPECT_TRUE(MakeFolderTree(FromUtf8(deep)));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // An empty path needs no folder and counts as success. A plain file in a parent's place, as
    // below, makes the call fail.
    EXPECT_TRUE(MakeFolderTree(""));
    WriteText((dir.Path() / "file").string(), "x");
    EXPECT_FALSE(MakeFolderTree(FromUtf8((dir.Path() / "file" / "sub").string())));
}

}  // namespace
