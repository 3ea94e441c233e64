// Two engines call each other over IAX2: this process's and a second one in a process of its own, both through the engine table.
#include "source/iax/iax_engine_fixture.h"

#include <sstream>

using namespace iaxtest;

namespace {

// Drives two whole engines: this process's through `api`, and the other through text commands to a
// program of its own. Ask sends a command and waits for its "OK" line, while OtherEvent waits for
// the "CB" lines that the other engine's callbacks print. Handles of the other engine stay
// strings, as they are just passed back to it.
class TwoEngines : public IaxEngineFixture {
protected:
    void SetUp() override
    {
        IaxEngineFixture::SetUp();
        ASSERT_TRUE(other.Launch(KQ_ENGINE_PEER_PROGRAM, {}, dir.File("engine.log")));
        otherPort = FreeUdpPort();
        // The second port is kept in otherPort, because OtherServer gives it to the account here
        // that calls the other engine.
        ASSERT_EQ(Ask("start " + std::to_string(FreeUdpPort()) + " " + std::to_string(otherPort)), "0");
        ASSERT_EQ(Ask("addcodec 0"), "0");
    }
    void TearDown() override
    {
        // The transcript is printed when a check has failed, since the other process's side of the
        // story is not visible otherwise.
        if (HasFailure())
            std::cerr << "the other engine said:\n" << other.Transcript();
        other.Send("quit");
        other.Stop();
        IaxEngineFixture::TearDown();
    }

    // Sends a command to the other engine; its result, and in `extra` what followed it.
    std::string Ask(const std::string& command, std::string* extra = nullptr)
    {
        const std::string verb = command.substr(0, command.find(' '));
        // Answers to earlier commands with the same verb stay in the transcript, so they are
        // counted first and skipped: the second "adduser" finds one and waits for the next. A line
        // "OK adduser 0 3" gives the result "0" and the extra "3". If no answer comes, the result
        // is empty and does not equal "0".
        const size_t before = other.Count({"OK " + verb + " "});
        other.Send(command);
        std::istringstream answer(other.WaitFor({"OK " + verb + " "}, 10s, before));
        std::string ok, echoed, result, more;
        answer >> ok >> echoed >> result >> more;
        if (extra)
            *extra = more;
        return result;
    }
    // The other engine's (skip + 1)-th callback line of `entry` with `args` following it.
    std::string OtherEvent(int entry, const std::string& args = "", size_t skip = 0)
    {
        return other.WaitFor({"CB " + std::to_string(entry) + "|" + args}, 10s, skip);
    }
    std::string OtherServer() const { return "127.0.0.1:" + std::to_string(otherPort); }

    ProgramPeer other;
    int otherPort = 0;
};

TEST_F(TwoEngines, EachCallsTheOthersAccountAndTheyTalkBothWays)
{
    std::string bob;
    ASSERT_EQ(Ask("adduser bob - 127.0.0.1 default Bob 200", &bob), "0");
    api.AddCodec(CODEC_PCMU);
    const EngineHandle alice =
        api.AddUser(CM_PROTOCOL_IAX2, "alice", "", OtherServer().c_str(), "default", "Alice", "100");

    // This engine calls bob at the other one.
    EngineHandle call = 0;
    ASSERT_EQ(api.CallCreate(alice, "bob", &call), 0);
    // The closing bar keeps a handle such as 1 from matching a line for 12.
    const std::string incoming = OtherEvent(7, bob + "|");
    ASSERT_FALSE(incoming.empty()) << other.Transcript();
    const std::vector<std::string> fields = TsharkCapture::Fields(incoming, '|');
    ASSERT_EQ(fields.size(), 8u);
    // The line starts with the callback's number and the account, so the other engine's handle for
    // this call is the third field. The remaining five are compared as a whole.
    const std::string theirs = fields[2];
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 3, fields.end()),
              (std::vector<std::string>{"Alice", "100", "", "bob", "-1"}));
    EXPECT_FALSE(OtherEvent(10, theirs + "|0").empty()) << "mu-law";
    ASSERT_EQ(Ask("accept " + theirs), "0");
    EXPECT_EQ(WaitEvent(8, {H(call)}), (std::vector<std::string>{H(call), "1"}));
    EXPECT_FALSE(OtherEvent(8, theirs + "|0").empty()) << "the other engine hears this one";
    EXPECT_TRUE(PumpUntil([&] {
        bool hears = false;
        Engine().iax->WithCall(call, [&](IaxCall& c) {
            // The call may have no voice stream yet, so the pointer is tested first. More than ten
            // frames shows a running stream rather than a stray packet.
            hears = c.GetVoiceStream() && c.GetVoiceStream()->FramesReceived() > 10;
        });
        return hears;
    })) << "this engine hears the other one";
    ASSERT_EQ(api.CallSendDtmf(call, 5), 0);
    // The digit is sent as 5 but reported as its character code, 53.
    EXPECT_FALSE(OtherEvent(19, theirs + "|53").empty()) << "'5' arrived";
    ASSERT_EQ(Ask("hangup " + theirs), "0");
    EXPECT_EQ(WaitEvent(15, {H(call)}), (std::vector<std::string>{H(call), "16"}));

    // The other engine calls alice here.
    std::string carol;
    ASSERT_EQ(Ask("adduser carol - 127.0.0.1:" + std::to_string(iaxPort) + " default Carol 300", &carol), "0");
    std::string back;
    ASSERT_EQ(Ask("create " + carol + " alice", &back), "0");
    const std::vector<std::string> offered = WaitEvent(7);
    ASSERT_EQ(offered.size(), 7u);
    EXPECT_EQ(offered[0], H(alice));
    // The callback's number is not among these fields, so the account and the call handle come
    // first and the comparison starts at 2, not at 3 as in the first call.
    EXPECT_EQ(std::vector<std::string>(offered.begin() + 2, offered.end()),
              (std::vector<std::string>{"Carol", "300", "", "alice", "-1"}));
    ASSERT_EQ(api.CallAccept(std::stoull(offered[1])), 0);
    // In both calls the side that placed the call is told 1 and the side that accepted it 0.
    EXPECT_FALSE(OtherEvent(8, back + "|1").empty()) << other.Transcript();
    EXPECT_EQ(WaitEvent(8, {offered[1]}), (std::vector<std::string>{offered[1], "0"})) << "voice from the other";
    EXPECT_EQ(api.CallHangup(std::stoull(offered[1])), 0);
    EXPECT_FALSE(OtherEvent(15, back + "|16").empty());
}

}  // namespace
