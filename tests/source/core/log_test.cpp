// The engine log: its file, its levels, and what it must never show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "api/call_manager_api.h"
#include "core/log.h"
#include "read_file.h"
#include "test_ports.h"

namespace {

// The log belongs to the process and not to the fixture. Closing the file and setting the level to
// None keeps one test's log from receiving lines of the next, and happens before the temporary
// directory goes away.
class EngineLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        api.version = 2;
        FillCallManagerApi(&api);
    }
    void TearDown() override
    {
        Log::CloseFile();
        Log::SetLevel(Log::None);
    }
    CallManagerApi api{};
    TempDir dir;
};

TEST_F(EngineLog, OpenLogFileWritesPrivateDebugLines)
{
    std::string path = dir.File("engine.log");
    EXPECT_EQ(api.OpenLogFile(path.c_str()), 0);
    EXPECT_EQ(api.WriteLog("hello from the GUI"), 0);
    KQ_DEBUG("Engine: a line of the engine's own");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since a log can contain call details.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string text = ReadFile(path);
    // A line from the GUI carries a fixed source tag, while the engine's own lines name the file
    // they were logged from, here log_test.
    EXPECT_NE(text.find("| call_manager:1851 | hello from the GUI"), std::string::npos) << text;
    EXPECT_NE(text.find("log_test:"), std::string::npos);
    EXPECT_NE(text.find("Engine: a line of the engine's own"), std::string::npos);
}

TEST_F(EngineLog, NothingIsWrittenAfterDisableLogging)
{
    std::string path = dir.File("engine.log");
    api.OpenLogFile(path.c_str());
    EXPECT_EQ(api.DisableLogging(), 0);
    EXPECT_EQ(api.WriteLog("must not appear"), 0);
    KQ_ERR("nor this");
    // The file was opened and is still empty, so opening writes no heading either. WriteLog
    // reports success even when the line is discarded.
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(api.WriteLog(nullptr), 0);
}

TEST_F(EngineLog, NullPathNamesTheFileByDateAndTime)
{
    auto previous = std::filesystem::current_path();
    // The generated name has no directory, so the file lands in the working directory. That is a
    // setting of the whole process and is put back before the checks.
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(api.OpenLogFile(nullptr), 0);
    api.WriteLog("x");
    std::filesystem::current_path(previous);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        // logfile_YYYYMMDD_HHMMSS.txt
        EXPECT_EQ(name.size(), std::string("logfile_20261216_030706.txt").size()) << name;
        EXPECT_EQ(name.rfind("logfile_", 0), 0u) << name;
        ++found;
    }
    EXPECT_EQ(found, 1);
}

TEST(LogScrub, CredentialsAndKeysNeverReachTheLog)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // A hidden header loses everything up to its line end, while its name keeps the spelling it
    // had and the CRLF stays. A key is hidden up to the next bar or space, so the fields after it
    // remain readable. WWW-Authenticate is the server's challenge and passes unchanged.
    const Case cases[] = {
        {"authorization", "Authorization: Digest username=\"a\", response=\"abc\"",
         "Authorization: <hidden>"},
        {"proxy authorization lower case", "proxy-authorization: Digest x", "proxy-authorization: <hidden>"},
        {"inside a message",
         "REGISTER sip:h SIP/2.0\r\nVia: x\r\nAuthorization: Digest r=1\r\nCSeq: 2 REGISTER\r\n",
         "REGISTER sip:h SIP/2.0\r\nVia: x\r\nAuthorization: <hidden>\r\nCSeq: 2 REGISTER\r\n"},
        {"sdes key", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<hidden>|2^20|1:4"},
        {"two keys", "inline:AAAA inline:BBBB", "inline:<hidden> inline:<hidden>"},
        {"harmless text", "WWW-Authenticate: Digest realm=\"x\"", "WWW-Authenticate: Digest realm=\"x\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Log::Scrub(c.in), c.out) << c.name;
}

TEST(LogScrub, WrittenLinesAreScrubbed)
{
    std::string seen;
    // The line arrives as a view, so it is copied to outlast the call. The sink refers to a local
    // variable and has to be removed before the test returns.
    Log::SetSink([&seen](Log::Level, std::string_view line) { seen = std::string(line); });
    Log::SetLevel(Log::Debug);
    KQ_DEBUG("Authorization: Digest secret");
    Log::SetSink(nullptr);
    Log::SetLevel(Log::None);
    EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
}

}  // namespace
