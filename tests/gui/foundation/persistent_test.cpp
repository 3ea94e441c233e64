// Settings files: sections, lists, whole-file load and save, and what a crash or a full disk leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/mstream.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/folders.h"
#include "foundation/utf8.h"
#include "peer_process.h"
#include "settings_fixture.h"

namespace {

class Persistence : public SettingsTest {
protected:
    std::string path() const { return dir.File("Test.xml"); }
};

TEST_F(Persistence, SectionFoundIgnoringCaseKeepsItsNameAndAttributes)
{
    WriteText(path(), "<?xml version=\"1.0\"?><root><Section kind=\"x\"><scale>5</scale></Section><other>keep</other></root>");
    TestRoot root;
    root.ExchangeFile(path(), "root", false);
    EXPECT_EQ(root.section.scale.Get(), 5);
    root.section.scale = 6;
    root.ExchangeFile(path(), "root", true);
    root.ExchangeFile(path(), "root", true);
    std::string text = ReadFile(path());
    EXPECT_NE(text.find("<Section kind=\"x\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("<section"), std::string::npos) << "no second section: " << text;
    EXPECT_EQ(text.find("<scale>"), text.rfind("<scale>")) << "keys not duplicated: " << text;
    EXPECT_NE(text.find("<other>keep</other>"), std::string::npos) << "unknown content survives";
}

TEST_F(Persistence, WrittenFileReadsBackEqual)
{
    TestRoot written;
    written.section.scale = 1234;
    written.section.enabled = false;
    written.section.name = wxString::FromUTF8("Zoë & <friends> \xe2\x98\x8e");
    written.section.password = wxString::FromUTF8("s3cr\xc3\xa9t");
    written.section.when = wxDateTime(5, wxDateTime::Feb, 2010, 11, 40, 53);
    for (const char* value : {"one", "two", ""}) {
        auto* item = new TestItem;
        item->value = value;
        written.list.Add(item);
    }
    written.ExchangeFile(path(), "root", true);

    TestRoot read;
    read.section.SetChanged(false);
    read.ExchangeFile(path(), "root", false);
    EXPECT_EQ(read.section.scale.Get(), 1234);
    EXPECT_FALSE(read.section.enabled.Get());
    EXPECT_EQ(read.section.name.Get(), written.section.name.Get());
    EXPECT_EQ(read.section.password.Get(), written.section.password.Get());
    EXPECT_EQ(read.section.when, written.section.when);
    EXPECT_TRUE(read.section.IsChanged()) << "every load sets the changed flag";
    ASSERT_EQ(read.list.GetCount(), 3u);
    EXPECT_EQ(read.list.Item(1)->value.Get(), "two");
    EXPECT_EQ(ReadFile(path()).find("s3cr"), std::string::npos) << "no password in clear";
}

TEST_F(Persistence, RootNameIsExactAndOtherRootsAreWrittenBackUnchanged)
{
    const std::string original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n <section>\n  <scale>5</scale>\n </section>\n</Root>\n";
    WriteText(path(), original);
    TestRoot root;
    root.section.scale = 77;
    root.section.SetChanged(false);
    root.ExchangeFile(path(), "root", false);
    EXPECT_EQ(root.section.scale.Get(), 77);
    EXPECT_FALSE(root.section.IsChanged());
    root.ExchangeFile(path(), "root", true);
    EXPECT_NE(ReadFile(path()).find("<scale>5</scale>"), std::string::npos);
    EXPECT_EQ(ReadFile(path()).find("77"), std::string::npos);
}

TEST_F(Persistence, MissingSectionTakesDefaultsNotConstructionValues)
{
    WriteText(path(), "<root><list/></root>");
    TestRoot root;
    root.ExchangeFile(path(), "root", false);
    EXPECT_EQ(root.section.scale.Get(), 1000);
    EXPECT_TRUE(root.section.enabled.Get());
    EXPECT_EQ(root.section.name.Get(), "default name");
}

TEST_F(Persistence, ListItemsMatchExactlyAndRespectTheMaximum)
{
    WriteText(path(), "<root><list><Item><value>no</value></Item><item><value>a</value></item><x/>"
                      "<item><value>b</value></item><item><value>c</value></item></list></root>");
    CxmlDocument document;
    ASSERT_TRUE(document.Load(path()));
    TestList bounded(2);
    CPropertyNode bag(document.GetRoot(), "list", false);
    bounded.Exchange(bag, false);
    ASSERT_EQ(bounded.GetCount(), 2u);
    EXPECT_EQ(bounded.Item(0)->value.Get(), "a");
    EXPECT_EQ(bounded.Item(1)->value.Get(), "b");

    CxmlDocument out;
    CPropertyNode root(out, "root");
    TestList three;
    for (const char* v : {"1", "2", "3"}) {
        auto* item = new TestItem;
        item->value = v;
        three.Add(item);
    }
    TestList limited(2);
    for (size_t i = 0; i < 3; ++i)
        limited.Add(three.RemoveAt(0));
    limited.Exchange(root, true);
    int count = 0;
    for (wxXmlNode* n = out.GetRoot()->GetChildren(); n; n = n->GetNext())
        ++count;
    EXPECT_EQ(count, 2);
}

TEST_F(Persistence, TransientObjectsAreSkippedButTheFileIsStillRewritten)
{
    WriteText(path(), "<root><section><scale>5</scale></section></root>");
    TestRoot root;
    root.SetTransient(true);
    root.section.scale = 9;
    root.ExchangeFile(path(), "root", false);
    EXPECT_EQ(root.section.scale.Get(), 9);
    std::filesystem::remove(path());
    root.ExchangeFile(path(), "root", true);
    EXPECT_NE(ReadFile(path()).find("<root/>"), std::string::npos) << ReadFile(path());
}

TEST_F(Persistence, UnreadableFileIsKeptAsideWithALogLineAndNeverOverwritten)
{
    const std::string broken = "<root><section><scale>5</scale></sect";
    WriteText(path(), broken);
    TestRoot root;
    root.ExchangeFile(path(), "root", false);
    EXPECT_EQ(root.section.scale.Get(), 1000);
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().filename().string().find("Test.xml.unreadable-") == 0)
            kept = entry.path().string();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), broken);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 2), "0 ") << "logged at level 0";
    EXPECT_NE(lines.back().find("kept as"), std::string::npos);
    root.ExchangeFile(path(), "root", true);
    EXPECT_EQ(ReadFile(kept), broken);
}

TEST_F(Persistence, SavedFilesArePrivate)
{
    ::umask(022);
    TestRoot root;
    root.ExchangeFile(path(), "root", true);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Persistence, FullDiskLeavesThePreviousFileIntact)
{
    TestRoot root;
    root.section.name = "previous";
    root.ExchangeFile(path(), "root", true);
    const std::string before = ReadFile(path());
    for (int i = 0; i < 2000; ++i) {
        auto* item = new TestItem;
        item->value = "a long value that makes the file much larger than the limit";
        root.list.Add(item);
    }
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    root.ExchangeFile(path(), "root", true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(ReadFile(path()), before);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("Test.xml."), std::string::npos)
            << "temporary file left: " << entry.path();
    EXPECT_NE(lines.back().find("previous file is kept"), std::string::npos);
}

TEST_F(Persistence, KillDuringSavesLeavesAWholeFile)
{
    TestRoot a;
    a.section.name = "A";
    TestRoot b;
    b.section.name = "B";
    for (int i = 0; i < 1000; ++i) {
        auto* item = new TestItem;
        item->value = "padding value";
        b.list.Add(item);
    }
    a.ExchangeFile(path(), "root", true);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        for (int round = 0;; ++round)
            (round % 2 ? a : b).ExchangeFile(path(), "root", true);
    }
    // Wait until the child has replaced the file a few times, then kill it mid-way.
    struct stat info {};
    ino_t first = 0;
    int replaced = 0;
    bool replacedEnough = WaitFor(
        [&] {
            if (::stat(path().c_str(), &info) == 0 && info.st_ino != first) {
                first = info.st_ino;
                ++replaced;
            }
            return replaced >= 4;
        },
        std::chrono::seconds(30));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(replacedEnough);
    TestRoot read;
    read.ExchangeFile(path(), "root", false);
    wxString name = read.section.name;
    EXPECT_TRUE(name == "A" || name == "B") << ToUtf8(name);
    if (name == "B") {
        EXPECT_EQ(read.list.GetCount(), 1000u);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".unreadable"), std::string::npos);
}

TEST_F(Persistence, LoadStreamNeedsAParsableDocument)
{
    TestRoot root;
    std::string good = "<root><section><scale>3</scale></section></root>";
    wxMemoryInputStream goodStream(good.data(), good.size());
    EXPECT_TRUE(root.LoadStream(goodStream, "root"));
    EXPECT_EQ(root.section.scale.Get(), 3);
    std::string bad = "<root>";
    wxMemoryInputStream badStream(bad.data(), bad.size());
    EXPECT_FALSE(root.LoadStream(badStream, "root"));
    EXPECT_EQ(root.section.scale.Get(), 3);
}

// A stream that notes whether the XML lock is held while the toolkit reads or writes it.
class LockProbeInput : public wxMemoryInputStream {
public:
    LockProbeInput(const std::string& data) : wxMemoryInputStream(data.data(), data.size()) {}
    bool sawUnlocked = false;

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        if (XmlLock().try_lock()) {
            sawUnlocked = true;
            XmlLock().unlock();
        }
        return wxMemoryInputStream::OnSysRead(buffer, size);
    }
};

class LockProbeOutput : public wxMemoryOutputStream {
public:
    bool sawUnlocked = false;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (XmlLock().try_lock()) {
            sawUnlocked = true;
            XmlLock().unlock();
        }
        return wxMemoryOutputStream::OnSysWrite(buffer, size);
    }
};

TEST_F(Persistence, EveryParseAndWriteHoldsTheXmlLock)
{
    std::string reply = "<reply>";
    for (int i = 0; i < 600; ++i)
        reply += "<item><value>" + std::to_string(i) + "</value></item>";
    reply += "</reply>";
    CxmlDocument document;
    LockProbeInput in(reply);
    ASSERT_TRUE(document.Load(in));
    EXPECT_FALSE(in.sawUnlocked);
    LockProbeOutput out;
    ASSERT_TRUE(document.Save(out));
    EXPECT_FALSE(out.sawUnlocked);
    EXPECT_GT(out.GetLength(), reply.size() / 2);

    // Worker threads parsing while this thread saves: all complete, none interleaved.
    std::vector<std::thread> workers;
    std::atomic<int> good{0};
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                CxmlDocument parsed;
                if (parsed.LoadBytes(reply.data(), reply.size()))
                    ++good;
            }
        });
    TestRoot root;
    for (int round = 0; round < 5; ++round)
        root.ExchangeFile(path(), "root", true);
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(good.load(), 15);
}

}  // namespace
