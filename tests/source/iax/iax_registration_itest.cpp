// IAX2 accounts through the engine table against our registrar in a process of its own: register, refresh, refusals, silence, release, shut-down.
#include "source/iax/iax_engine_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace iaxtest;

namespace {

class IaxAccounts : public IaxEngineFixture {};

TEST_F(IaxAccounts, RegistersWithMd5AndReportsMessagesThenRenewsAtTheServersInterval)
{
    ASSERT_TRUE(peer.Command("regack refresh=2 msgcount=0x0203"));
    const EngineHandle account = AddAlice();
    ASSERT_NE(account, CM_NO_HANDLE);
    // Surely before the acknowledgement that starts the engine's refresh wait.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(api.RegisterUser(account), 0);

    // The request asks for 60 s, the registrar challenges, the answer carries MD5 only.
    const std::string first = peer.WaitFor({"REGREQ", "user=alice", "md5=-"});
    ASSERT_FALSE(first.empty()) << peer.Transcript();
    EXPECT_EQ(LinePeer::Field(first, "refresh"), "60");
    EXPECT_EQ(LinePeer::Field(first, "password"), "no");
    // The second request (a retransmission of the first does not count) answers the challenge.
    const std::string answer = peer.WaitFor({"REGREQ", "user=alice", "password=no", "retransmission=0"}, 10s, 1);
    ASSERT_FALSE(answer.empty()) << peer.Transcript();
    EXPECT_EQ(LinePeer::Field(answer, "md5").size(), 32u);
    EXPECT_EQ(peer.Count({"bad-md5"}), 0u);

    const std::vector<std::string> registered = WaitEvent(1, {H(account)});
    ASSERT_EQ(registered.size(), 4u);
    EXPECT_EQ(registered[1], "alice@" + peer.Server());
    EXPECT_EQ(registered[2], "3") << "new messages: the low byte";
    EXPECT_EQ(registered[3], "2") << "old messages: the high byte";

    // REFRESH 2 shortens the interval: the next request comes about 2 s after
    // the acknowledgement, not the 60 s asked for. The time is taken from before
    // the registration began, so a busy machine can only make it longer.
    const size_t before = peer.Count({"REGREQ", "md5=-"});
    ASSERT_FALSE(peer.WaitFor({"REGREQ", "md5=-"}, 30s, before).empty()) << peer.Transcript();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(seconds, 1.8);
    EXPECT_LT(seconds, 30.0);
    EXPECT_FALSE(WaitEvent(1, {H(account)}, 10s, 1).empty()) << "registered again";
    Engine().iax->WithUser(account, [](IaxUser& user) { EXPECT_EQ(user.GetRegisterExpiry(), 2); });
}

TEST_F(IaxAccounts, RefusalsAndSilenceBecomeRegistrationErrors)
{
    struct Case {
        const char* name;
        std::string regmode;
        std::vector<std::string> expected;  // state, code
        std::chrono::milliseconds limit;
    };
    const std::vector<Case> cases = {
        {"REGREJ without a cause", "rej", {"1", "16"}, 10s},
        {"no answer at all", "silent", {"1", "102"}, 30s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer.Command("regmode " + c.regmode));
        const EngineHandle account = AddAlice();
        ASSERT_EQ(api.RegisterUser(account), 0);
        const std::vector<std::string> error = WaitEvent(3, {H(account)}, c.limit);
        ASSERT_EQ(error.size(), 3u) << peer.Transcript();
        EXPECT_EQ(std::vector<std::string>(error.begin() + 1, error.end()), c.expected);
        EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(1).empty());
        EXPECT_EQ(api.RemoveUser(account), 0);
    }
}

TEST_F(IaxAccounts, UnregisterSendsAReleaseWhoseAcknowledgementReportsUnregistered)
{
    const EngineHandle account = AddAlice();
    ASSERT_EQ(api.RegisterUser(account), 0);
    ASSERT_FALSE(WaitEvent(1, {H(account)}).empty()) << peer.Transcript();
    ASSERT_EQ(api.UnregisterUser(account), 0);
    const std::string release = peer.WaitFor({"REGREL", "user=alice", "password=no"}, 10s, 1);
    ASSERT_FALSE(release.empty()) << peer.Transcript();
    EXPECT_EQ(LinePeer::Field(release, "md5").size(), 32u);
    EXPECT_FALSE(WaitEvent(2, {H(account)}).empty());
    EXPECT_EQ(api.UnregisterUser(account), 0) << "nothing to release";
    EXPECT_EQ(peer.Count({"REGREL", "md5=-"}), 1u);
}

TEST_F(IaxAccounts, ShutdownReleasesBothRegisteredAccountsThenClosesTheSocket)
{
    const EngineHandle first = AddAlice();
    const EngineHandle second =
        api.AddUser(CM_PROTOCOL_IAX2, "bob", "bobs", peer.Server().c_str(), "default", "Bob", "200");
    ASSERT_EQ(api.RegisterUser(first), 0);
    ASSERT_EQ(api.RegisterUser(second), 0);
    ASSERT_FALSE(WaitEvent(1, {H(first)}).empty()) << peer.Transcript();
    ASSERT_FALSE(WaitEvent(1, {H(second)}).empty()) << peer.Transcript();

    EXPECT_EQ(api.ShutdownLibrary(), 0);
    EXPECT_FALSE(peer.WaitFor({"REGREL", "user=alice"}).empty());
    EXPECT_FALSE(peer.WaitFor({"REGREL", "user=bob"}).empty());
    // The socket is closed: its port can be bound again.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(iaxPort));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

}  // namespace
