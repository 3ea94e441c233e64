// The single-instance channel on real sockets in a settings folder of the test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/inter_process.h"
#include "app/kavrin_remote.h"
#include "gui_test_support.h"
#include "peer_process.h"
#include "test_ports.h"

namespace {

constexpr const char* kName = "KavrinQuorvel_socket";

// Records what the listener hands over; the test thread waits on it.
class RecordingChannel : public CInterProcess {
public:
    struct Log {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> messages;
    };
    explicit RecordingChannel(Log* log) : m_log(log) {}

protected:
    void OnData(const char* bytes, size_t length) override
    {
        std::lock_guard<std::mutex> guard(m_log->lock);
        m_log->messages.emplace_back(bytes, length);
        m_log->changed.notify_all();
    }

private:
    Log* m_log;
};

// Connects to `path`, sends `message` in one piece and closes.
bool SendRaw(const std::string& path, const std::string& message)
{
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool ok = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok && !message.empty())
        ok = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    ::close(socket);
    return ok;
}

class InterProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toolkit's thread support runs the listener.
        REQUIRE_GUI_TOOLKIT();
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", dir.Path().c_str(), 1);
        socketPath = (dir.Path() / ".KavrinQuorvel" / kName).string();
    }
    void TearDown() override
    {
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }
    // The messages once there are `count` of them (or what came within the limit).
    std::vector<std::string> WaitMessages(size_t count)
    {
        std::unique_lock<std::mutex> guard(log.lock);
        log.changed.wait_for(guard, std::chrono::seconds(20), [&] { return log.messages.size() >= count; });
        return log.messages;
    }

    TempDir dir;
    std::string socketPath;
    RecordingChannel::Log log;

private:
    std::string m_oldHome;
};

}  // namespace

TEST_F(InterProcessTest, TheFirstListensAPrivateSocketAndALaterStartHandsOverItsCommandLine)
{
    auto* first = new RecordingChannel(&log);
    bool handedOver = true;
    ASSERT_TRUE(CheckSingleInstance(first, kName, "", &handedOver));
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(first->IsListening());
    struct stat info{};
    ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(socketPath).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // No arguments: "show"; then a command line as given, UTF-8.
    for (const wxString& line : {wxString(), wxString::FromUTF8("show=h\xC3\xA9llo world")}) {
        RecordingChannel later(&log);
        EXPECT_FALSE(CheckSingleInstance(&later, kName, line, &handedOver));
        EXPECT_TRUE(handedOver);
        EXPECT_FALSE(later.IsListening());
    }
    // The starting instance's probe (a connection without bytes) is not a message.
    EXPECT_EQ(WaitMessages(2), (std::vector<std::string>{"show", "show=h\xC3\xA9llo world"}));

    first->Close();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(InterProcessTest, AMessageIsReadWholeUpTo1024Bytes)
{
    auto* server = new RecordingChannel(&log);
    bool handedOver = false;
    ASSERT_TRUE(CheckSingleInstance(server, kName, "", &handedOver));
    const struct {
        const char* name;
        size_t sent;
        size_t received;
    } cases[] = {{"one byte", 1, 1}, {"exactly the limit", 1024, 1024}, {"one byte over", 1025, 1024},
                 {"far over", 5000, 1024}};
    size_t count = 0;
    for (const auto& row : cases) {
        std::string message(row.sent, 'a' + static_cast<char>(count));
        ASSERT_TRUE(SendRaw(socketPath, message)) << row.name;
        std::vector<std::string> got = WaitMessages(++count);
        ASSERT_EQ(got.size(), count) << row.name;
        EXPECT_EQ(got.back(), message.substr(0, row.received)) << row.name;
    }
    server->Close();
}

TEST_F(InterProcessTest, ASocketFileLeftBehindIsReplacedAndABusyOneRefused)
{
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    // A socket file nobody listens on, as a killed run leaves it.
    {
        int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    auto* server = new RecordingChannel(&log);
    ASSERT_TRUE(server->StartServer(kName));
    ASSERT_TRUE(server->Run(kInterProcessStackSize));
    RecordingChannel second(&log);
    EXPECT_FALSE(second.StartServer(kName));
    EXPECT_FALSE(second.IsServer());
    // The refused server left the listener's file alone.
    EXPECT_TRUE(SendRaw(socketPath, "still here"));
    EXPECT_EQ(WaitMessages(1), std::vector<std::string>{"still here"});
    server->Close();
}

TEST_F(InterProcessTest, APathTooLongForASocketAddressFailsWithALineOnStandardError)
{
    std::filesystem::path deep = dir.Path();
    while (deep.string().size() < 120)
        deep /= "a_long_folder_name";
    std::filesystem::create_directories(deep);
    ::setenv("HOME", deep.c_str(), 1);
    RecordingChannel channel(&log);
    bool handedOver = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckSingleInstance(&channel, kName, "", &handedOver));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(channel.IsListening());
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    EXPECT_FALSE(channel.StartServer(kName));
    EXPECT_FALSE(channel.Connect(kName));
    EXPECT_FALSE(channel.Send("x", 1));
    EXPECT_FALSE(channel.StartServer(""));
}

TEST_F(InterProcessTest, APeerOfAnotherUserIsDropped)
{
    ASSERT_EQ(::geteuid(), 0u) << "the test lets a child of uid nobody in, which needs root";
    auto* server = new RecordingChannel(&log);
    bool handedOver = false;
    ASSERT_TRUE(CheckSingleInstance(server, kName, "", &handedOver));
    // Let another user reach the socket: what keeps it out must be the check of its peer.
    ::chmod(dir.Path().c_str(), 0711);
    ::chmod(std::filesystem::path(socketPath).parent_path().c_str(), 0711);
    ::chmod(socketPath.c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Only the connection counts: the listener may drop it before the bytes are out.
        int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(1);
        ::send(socket, "show=from nobody", 16, MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child of uid nobody could not connect";
    // The listener takes connections one after another: the own user's
    // message coming first and alone shows the other was dropped.
    ASSERT_TRUE(SendRaw(socketPath, "mine"));
    EXPECT_EQ(WaitMessages(1), std::vector<std::string>{"mine"});
    server->Close();
}

TEST_F(InterProcessTest, WithoutAMainWindowARemoteMessageIsDropped)
{
    // What arrives while the window is not built yet goes nowhere and breaks nothing.
    class Remote : public CKavrinRemote {
    public:
        void Deliver(const char* text) { OnData(text, std::strlen(text)); }
    } remote;
    remote.Deliver("show");
}
