// Local hold and resume of SIP calls against real peers on 127.0.0.1: the
// re-INVITEs as they leave our socket (tshark), our RTP stopping and
// starting again, and a hold asked for before the call connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "baresip_peer.h"
#include "codecs/audio_codecs.h"
#include "hex_text.h"
#include "peer_process.h"
#include "required_programs.h"
#include "rtp/rtp_media_stream_source.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

// Checks a hold from three sides: the state the call reports, the offers that leave our socket or
// reach sipp, and the RTP around them. Frames() turns a capture into datagrams, OurInvites() picks
// our offers, and SdpOf() cuts their bodies into a session part and media parts; for a sipp trace
// TracedInvites() does the picking. The first test runs one hold and resume against two peers and
// reads the capture after it has stopped. The second walks one call through early media, hold,
// resume and a refused hold, waiting for the trace between offers.
constexpr int kCallConnected = 8;
constexpr int kCallEarlyMedia = 9;
constexpr int kCallRejected = 12;
constexpr int kCallHangup = 15;
constexpr int kCallFailed = 22;
constexpr int kError = 52;

// One datagram of the capture.
struct Frame {
    // Seconds since the first frame of the capture, so times of one capture compare directly with
    // each other.
    double time = 0;
    int from = 0;
    int to = 0;
    std::string text;  // the UDP payload
};

// The body of a SIP message and its sections: the session part and one per m= line.
struct Sdp {
    std::string session;
    std::vector<std::string> media;
    int version = -1;
};

Sdp SdpOf(const std::string& message)
{
    Sdp sdp;
    // A message without an SDP body gives an empty session, no media and version -1; otherwise at
    // + 4 skips the two line ends before v=0.
    const size_t at = message.find("\r\n\r\nv=0");
    if (at == std::string::npos)
        return sdp;
    const std::string body = message.substr(at + 4);
    size_t m = body.find("\r\nm=");
    // m stands on the line end before m=. Taking two more characters leaves that line end with the
    // session part, so a search for a line with its \r\n also finds the last one.
    sdp.session = body.substr(0, m == std::string::npos ? body.size() : m + 2);
    while (m != std::string::npos) {
        const size_t next = body.find("\r\nm=", m + 2);
        // Starts after the line end and is next - m long, which ends two characters past next: the
        // section keeps its own last line end. With m = 100 and next = 180 it covers 102 to 181.
        sdp.media.push_back(body.substr(m + 2, next == std::string::npos ? std::string::npos : next - m));
        m = next;
    }
    std::smatch origin;
    // The version is the third field of o=: "o=alice 0 2 IN" gives 2.
    if (std::regex_search(sdp.session, origin, std::regex("o=\\S+ \\S+ (\\d+) ")))
        sdp.version = std::stoi(origin[1]);
    return sdp;
}

// Our INVITEs in a sipp message trace, each once (retransmissions share
// their CSeq), with their bodies.
std::vector<std::string> TracedInvites(const std::string& trace)
{
    std::vector<std::string> invites;
    std::vector<std::string> seen;
    const std::regex start("INVITE sip:[^\\r]*\\r\\n");
    for (std::sregex_iterator it(trace.begin(), trace.end(), start), end; it != end; ++it) {
        const size_t at = static_cast<size_t>(it->position());
        const size_t headerEnd = trace.find("\r\n\r\n", at);
        // The trace may be read while sipp is still writing it, so an INVITE whose headers have
        // not all arrived is left out this time.
        if (headerEnd == std::string::npos)
            continue;
        const std::string headers = trace.substr(at, headerEnd - at);
        std::smatch cseq, length;
        // CSeq numbers are compared without a Call-ID, so the trace must hold one call; a number
        // seen before is taken as a retransmission.
        if (!std::regex_search(headers, cseq, std::regex("\r\nCSeq: *(\\d+)", std::regex::icase)) ||
            std::find(seen.begin(), seen.end(), cseq[1].str()) != seen.end())
            continue;
        seen.push_back(cseq[1]);
        size_t bodyLength = 0;
        if (std::regex_search(headers, length, std::regex("\r\nContent-Length: *(\\d+)", std::regex::icase)))
            bodyLength = std::stoul(length[1]);
        // Content-Length bounds the body, because the trace goes on with other text after it. With
        // at = 100, headerEnd = 500 and a length of 200 the piece is 500 + 4 + 200 - 100 = 604
        // characters; without that header the length is 0 and the headers alone are kept.
        invites.push_back(trace.substr(at, headerEnd + 4 + bodyLength - at));
    }
    return invites;
}

class SipHold : public SipCallFixture {
protected:
    void SetUp() override
    {
        // Every peer must be there: a missing one fails the test.
        REQUIRE_PROGRAMS("sipp", "baresip", "tshark");
        SipCallFixture::SetUp();
    }
    uint64_t Account(const std::string& domain)
    {
        const long id = manager->AddUser("alice", "", "", domain.c_str(), "Alice");
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool WaitState(uint64_t handle, int state)
    {
        return WaitFor([&] { return State(handle) == state; }, 10000ms);
    }
    bool HasStream(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call && call->GetRtpStream() != nullptr; });
    }
    std::vector<Frame> Frames(const TsharkCapture& capture)
    {
        std::vector<Frame> frames;
        for (const std::string& line : capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "frame.time_relative",
                                                       "-e", "udp.srcport", "-e", "udp.dstport", "-e",
                                                       "udp.payload"})) {
            const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
            // Lines without exactly four fields are skipped before the numbers are converted, as
            // std::stod and std::stoi throw on text that is no number.
            if (f.size() != 4)
                continue;
            frames.push_back({std::stod(f[0]), std::stoi(f[1]), std::stoi(f[2]), FromHex(f[3])});
        }
        return frames;
    }
    // The INVITEs our SIP socket sent, in order.
    std::vector<Frame> OurInvites(const std::vector<Frame>& frames)
    {
        // A retransmitted INVITE is the same text again and so is compared with the last one kept;
        // a new offer differs at least in its CSeq.
        std::vector<Frame> invites;
        for (const Frame& frame : frames)
            if (frame.from == sipPort && frame.text.rfind("INVITE ", 0) == 0 &&
                (invites.empty() || invites.back().text != frame.text))  // not a retransmission
                invites.push_back(frame);
        return invites;
    }
    size_t RtpSent(const std::vector<Frame>& frames, int port, double from, double until)
    {
        // Both bounds are exclusive, and the datagrams are told by their source port alone.
        size_t count = 0;
        for (const Frame& frame : frames)
            count += frame.from == port && frame.time > from && frame.time < until;
        return count;
    }
};

TEST_F(SipHold, HoldAndResumeOfferTheirSdpAndOurRtpStopsAndStartsAgain)
{
    struct Case {
        const char* name;
        // Starts the peer; the target to dial.
        std::function<std::string()> start;
        bool video;
        // What the hold offer's session level says: "0.0.0.0" when the peer
        // answered without sendrecv, our own address when it said sendrecv.
        std::string heldAddress;
        // The number of m= lines expected in the hold and resume offers: audio alone, or audio and
        // video.
        size_t mediaLines;
    };
    // Declared before the table because the start functions hold references to both peers, which
    // must outlive the loop that calls them.
    SippPeer sipp;
    BaresipPeer bob;
    const std::vector<Case> cases = {
        {"sipp answering without a direction, a video call",
         [&] {
             const int port = FreeUdpPort();
             EXPECT_TRUE(sipp.Start("uas_held_by_caller.xml", port, "", 1,
                                    {"-set", "rtp", std::to_string(FreeUdpPortBlock(2)), "-set", "rtpv",
                                     std::to_string(FreeUdpPortBlock(2))}));
             return "sip:bob@127.0.0.1:" + std::to_string(port);
         },
         true, "0.0.0.0", 2},
        {"baresip answering sendrecv",
         [&] {
             const int port = FreeUdpPort();
             EXPECT_TRUE(bob.Start(port, BaresipPeer::Options{}));
             EXPECT_TRUE(bob.WaitForOutput("baresip is ready", 10s)) << bob.Output();
             return "sip:bob@127.0.0.1:" + std::to_string(port);
         },
         false, "127.0.0.1", 1},
    };
    // Added once for both rows; the second call is made without video and still has a single media
    // line.
    manager->AddCodec(CODEC_H263_1998);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t account = Account("127.0.0.1");
        const std::string target = c.start();
        TsharkCapture capture(dir.File(std::string("hold-") + (c.video ? "video" : "audio") + ".pcap"));
        ASSERT_TRUE(capture.Start(OwnPortsFilter()));
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle, false, nullptr, c.video,
                                      {CIFResolution(176, 144, 15.0f)}),
                  0);
        ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << sipp.Errors() << bob.Output();
        const int ourPort = WithCall(handle, [](SipCall* call) { return static_cast<int>(call->GetAudioPort()); });
        // Lets a second of audio flow, as the first RTP check below looks at the 0.9 s before the
        // hold.
        std::this_thread::sleep_for(1000ms);

        ASSERT_EQ(manager->CallHold(handle), 0);
        EXPECT_EQ(State(handle), CALL_HELD);
        EXPECT_FALSE(HasStream(handle)) << "the audio stops at once";
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(manager->CallUnhold(handle), 0);
        EXPECT_EQ(State(handle), CALL_CONNECTED);
        EXPECT_TRUE(HasStream(handle));
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(manager->CallHangup(handle), 0);
        if (c.video)
            EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
        else
            bob.Stop();
        capture.Stop();

        const std::vector<Frame> frames = Frames(capture);
        const std::vector<Frame> invites = OurInvites(frames);
        ASSERT_EQ(invites.size(), 3u) << "the INVITE, the hold and the resume";
        const Sdp first = SdpOf(invites[0].text), held = SdpOf(invites[1].text), resumed = SdpOf(invites[2].text);
        // Each offer differs from the one before, so each raises the version by one: n, n + 1, n +
        // 2.
        EXPECT_EQ(held.version, first.version + 1) << invites[1].text;
        EXPECT_EQ(resumed.version, held.version + 1) << invites[2].text;
        EXPECT_NE(held.session.find("c=IN IP4 " + c.heldAddress + "\r\n"), std::string::npos) << invites[1].text;
        EXPECT_NE(resumed.session.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << invites[2].text;
        ASSERT_EQ(held.media.size(), c.mediaLines) << invites[1].text;
        ASSERT_EQ(resumed.media.size(), c.mediaLines) << invites[2].text;
        for (size_t i = 0; i < c.mediaLines; ++i) {
            EXPECT_NE(held.media[i].find("a=sendonly\r\n"), std::string::npos) << held.media[i];
            EXPECT_EQ(held.media[i].find("a=sendrecv"), std::string::npos) << held.media[i];
            EXPECT_EQ(held.media[i].find("c=IN"), std::string::npos) << "media lines keep no address of their own";
            EXPECT_NE(resumed.media[i].find("a=sendrecv\r\n"), std::string::npos) << resumed.media[i];
            EXPECT_EQ(resumed.media[i].find("a=sendonly"), std::string::npos) << resumed.media[i];
            // The same media line with only the direction changed.
            EXPECT_EQ(std::regex_replace(held.media[i], std::regex("sendonly"), "sendrecv"), resumed.media[i]);
        }
        // Our RTP: flowing before the hold, none while held, flowing again.
        const double holdAt = invites[1].time, resumeAt = invites[2].time;
        // Packets of 20 ms would make 45 in 0.9 s, so asking for more than 20 leaves room for a
        // slow start.
        EXPECT_GT(RtpSent(frames, ourPort, holdAt - 0.9, holdAt), 20u);
        // The margins cover the moments around the two INVITEs, when the stream may stop or start
        // slightly apart from the request itself.
        EXPECT_EQ(RtpSent(frames, ourPort, holdAt + 0.05, resumeAt - 0.1), 0u);
        // Ends 1.3 s after the resume, inside the 1.5 s the test sleeps before it hangs up.
        EXPECT_GT(RtpSent(frames, ourPort, resumeAt + 0.1, resumeAt + 1.3), 20u);
        EXPECT_GT(resumeAt - holdAt, 1.4);
        EXPECT_TRUE(Events(kError).empty());
    }
}

TEST_F(SipHold, AHoldAskedBeforeTheAnswerFollowsItAndRefusalsChangeNothing)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_early_media_then_holds.xml", sippPort, "", 1,
                           {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    // The peer's port is part of the account's domain, so the bare name bob is enough as a target.
    const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, "bob", &handle), 0);
    ASSERT_TRUE(WaitEntry(kCallEarlyMedia)) << sipp.Errors();
    ASSERT_EQ(State(handle), CALL_EARLY_MEDIA);

    // Early media: remembered, the audio muted, nothing sent.
    EXPECT_EQ(manager->CallHold(handle), 0);
    // A second request while the first is still remembered succeeds and changes nothing.
    EXPECT_EQ(manager->CallHold(handle), 0);
    WithCall(handle, [](SipCall* call) {
        EXPECT_EQ(call->GetState(), CALL_EARLY_MEDIA);
        EXPECT_TRUE(call->GetMediaHeld());
        EXPECT_NE(call->GetRtpStream(), nullptr);
        EXPECT_TRUE(call->GetRtpStream() && call->GetRtpStream()->IsMuted());
        return 0;
    });
    EXPECT_EQ(TracedInvites(sipp.Messages()).size(), 1u);

    // The 200 arrives: the remembered hold goes out.
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    ASSERT_TRUE(WaitState(handle, CALL_HELD));
    // The answer alone sets the hold off; no further CallHold() is made. The trace then has the
    // first INVITE and the hold.
    ASSERT_TRUE(WaitFor([&] { return TracedInvites(sipp.Messages()).size() == 2; }, 10000ms)) << sipp.Messages();
    WithCall(handle, [](SipCall* call) {
        EXPECT_FALSE(call->GetMediaHeld()) << "the hold took place";
        return 0;
    });
    // Held already: nothing more is sent.
    EXPECT_EQ(manager->CallHold(handle), 0);
    EXPECT_EQ(State(handle), CALL_HELD);

    ASSERT_EQ(manager->CallUnhold(handle), 0);
    EXPECT_EQ(State(handle), CALL_CONNECTED);
    ASSERT_TRUE(WaitFor([&] { return TracedInvites(sipp.Messages()).size() == 3; }, 10000ms)) << sipp.Messages();
    EXPECT_EQ(manager->CallUnhold(handle), -2) << "connected: nothing to resume";

    // A hold the peer refuses: the call stays held, without an event.
    ASSERT_EQ(manager->CallHold(handle), 0);
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("488 Not Acceptable") >= 1; }, 10000ms)) << sipp.Messages();
    // An ACK follows each final answer to an INVITE, the 488 included: first call, hold, resume
    // and refused hold make 4. With the fourth, the refused exchange is over and the next offer
    // can go out.
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("ACK sip:") >= 4; }, 10000ms)) << sipp.Messages();
    EXPECT_EQ(State(handle), CALL_HELD);

    // A call held for a transfer resumes with the active offer too.
    WithCall(handle, [](SipCall* call) { return call->SetState(CALL_TRANSFERRING); });
    ASSERT_EQ(manager->CallUnhold(handle), 0);
    EXPECT_EQ(State(handle), CALL_CONNECTED);
    EXPECT_TRUE(HasStream(handle));
    ASSERT_TRUE(WaitFor([&] { return TracedInvites(sipp.Messages()).size() == 5; }, 10000ms)) << sipp.Messages();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    for (int entry : {kCallRejected, kCallHangup, kCallFailed, kError})
        EXPECT_TRUE(Events(entry).empty()) << "entry " << entry;

    // The offers as sipp received them: hold, resume, hold, resume, each a new version.
    const std::vector<std::string> invites = TracedInvites(sipp.Messages());
    ASSERT_EQ(invites.size(), 5u) << "the repeated holds sent nothing";
    std::vector<std::string> directions;
    for (size_t i = 0; i < invites.size(); ++i) {
        const Sdp sdp = SdpOf(invites[i]);
        ASSERT_EQ(sdp.media.size(), 1u) << invites[i];
        std::smatch direction;
        // Matches sendrecv and sendonly. A body with neither adds nothing, so the list comes out
        // shorter and the last comparison fails.
        if (std::regex_search(sdp.media[0], direction, std::regex("a=(send\\w+)")))
            directions.push_back(direction[1]);
        // The refused hold used up its version as well, so the resume after it still counts one on
        // from it.
        if (i > 0)
            EXPECT_EQ(sdp.version, SdpOf(invites[i - 1]).version + 1) << invites[i];
    }
    EXPECT_EQ(directions, (std::vector<std::string>{"sendrecv", "sendonly", "sendrecv", "sendonly", "sendrecv"}));
}

}  // namespace
