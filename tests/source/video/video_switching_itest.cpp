// Video switched on and off in SIP calls engine to engine on 127.0.0.1: a
// re-INVITE that adds video waits for the GUI's decision, which answers it
// or declines it with a port-0 line; refusals by state.
#include <gtest/gtest.h>

#include "every_rtp_port_taken.h"
#include "log_capture.h"
#include "sipp_peer.h"
#include "source/video/video_call_fixture.h"

using namespace std::chrono_literals;
using namespace videotest;

namespace {

class VideoSwitching : public VideoCallFixture {
protected:
    int StateOf(SipCallManager& m, uint64_t handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m.CallsMutex());
        SipCall* call = m.FindSipCall(handle);
        return call ? call->GetState() : -1;
    }
    bool VideoOn(SipCallManager& m, uint64_t handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m.CallsMutex());
        SipCall* call = m.FindSipCall(handle);
        return call && call->IsVideoEnabled();
    }
    std::string LocalSdp(SipCallManager& m, uint64_t handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m.CallsMutex());
        SipCall* call = m.FindSipCall(handle);
        return call && call->GetLocalSdp() ? call->GetLocalSdp()->Encode() : std::string();
    }
};

TEST_F(VideoSwitching, VideoAddedToAnAudioCallWaitsForTheFarEndsDecision)
{
    LogCapture log;
    const auto handles = Connect(false);
    const uint64_t call = handles.first, answered = handles.second;
    ASSERT_NE(answered, 0u);
    EXPECT_EQ(manager->CallDisableVideo(call), -2);
    EXPECT_TRUE(log.Contains("CallDisableVideo: no video to drop"));
    EXPECT_TRUE(All(kVideoStarted).empty());

    ASSERT_EQ(manager->CallEnableVideo(call), 0);
    EXPECT_EQ(StateOf(*manager, call), CALL_VIDEO_OFFER_SENT);
    EXPECT_NE(LocalSdp(*manager, call).find("m=video"), std::string::npos);
    // Meanwhile a second request is refused.
    EXPECT_EQ(manager->CallEnableVideo(call), -2);
    EXPECT_TRUE(log.Contains("CallEnableVideo: invalid state"));

    // Bob's GUI is asked; until it decides no answer goes back.
    ASSERT_TRUE(WaitAll(kVideoOffered));
    EXPECT_EQ(Of(kVideoOffered, answered).size(), 1u);
    EXPECT_EQ(StateOf(*callee, answered), CALL_VIDEO_OFFERED);
    EXPECT_EQ(StateOf(*manager, call), CALL_VIDEO_OFFER_SENT);
    EXPECT_TRUE(All(kVideoStarted).empty());

    ASSERT_EQ(callee->CallEnableVideo(answered), 0);
    ASSERT_TRUE(WaitAll(kVideoStarted, 2));
    EXPECT_EQ(Of(kVideoStarted, call).size(), 1u);
    EXPECT_EQ(Of(kVideoStarted, answered).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return StateOf(*manager, call) == CALL_CONNECTED; }, 10000ms));
    EXPECT_EQ(StateOf(*callee, answered), CALL_CONNECTED);

    // Pictures flow: Alice's reach Bob.
    void* stream = Pointer(Of(kVideoStarted, call).at(0));
    Feed(stream, 150, [&] { return PicturesOf(answered) >= 5; });
    EXPECT_GE(PicturesOf(answered), 5);

    log.Clear();
    EXPECT_EQ(manager->CallEnableVideo(call), -2);
    EXPECT_TRUE(log.Contains("CallEnableVideo: video enabled"));

    // Dropping it again: a re-INVITE without video; both streams stop.
    ASSERT_EQ(manager->CallDisableVideo(call), 0);
    EXPECT_EQ(LocalSdp(*manager, call).find("m=video"), std::string::npos);
    ASSERT_TRUE(WaitAll(kVideoStopped, 2));
    EXPECT_TRUE(WaitFor([&] { return !VideoOn(*callee, answered); }, 10000ms));
}

TEST_F(VideoSwitching, ADeclinedVideoOfferIsAnsweredWithPortZero)
{
    const auto handles = Connect(false);
    const uint64_t call = handles.first, answered = handles.second;
    ASSERT_NE(answered, 0u);
    ASSERT_EQ(manager->CallEnableVideo(call), 0);
    ASSERT_TRUE(WaitAll(kVideoOffered));
    ASSERT_EQ(callee->CallDisableVideo(answered), 0);
    EXPECT_EQ(StateOf(*callee, answered), CALL_CONNECTED);
    // The answer keeps the offer's video line, refused.
    EXPECT_NE(LocalSdp(*callee, answered).find("m=video 0 RTP/AVP 115\r\n"), std::string::npos)
        << LocalSdp(*callee, answered);
    EXPECT_TRUE(WaitFor([&] { return StateOf(*manager, call) == CALL_CONNECTED; }, 10000ms));
    EXPECT_FALSE(VideoOn(*manager, call));
    EXPECT_TRUE(All(kVideoStarted).empty());
    // Declined: Alice may ask again.
    EXPECT_EQ(manager->CallEnableVideo(call), 0);
    ASSERT_TRUE(WaitAll(kVideoOffered, 2));
}

TEST_F(VideoSwitching, AnIncomingVideoCallAnsweredWithoutVideo)
{
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(alice, "bob", &call, false, nullptr, true, manager->GetCifResolutions(),
                                  manager->GetVideoBitRate()),
              0);
    ASSERT_TRUE(WaitAll(kIncomingCall));
    const uint64_t answered = std::stoull(All(kIncomingCall).back().args[1]);
    EXPECT_EQ(callee->CallDisableVideo(answered), 0);
    ASSERT_EQ(callee->CallAccept(answered), 0);
    ASSERT_TRUE(WaitAll(kCallConnected, 2));
    EXPECT_NE(LocalSdp(*callee, answered).find("m=video 0 "), std::string::npos) << LocalSdp(*callee, answered);
    EXPECT_TRUE(WaitFor([&] { return !VideoOn(*manager, call); }, 10000ms));
    EXPECT_TRUE(All(kVideoStarted).empty());
}

TEST_F(VideoSwitching, NoPortLeftForVideo)
{
    const auto handles = Connect(false);
    const uint64_t call = handles.first, answered = handles.second;
    ASSERT_NE(answered, 0u);
    const std::vector<uint16_t> taken =
        TakeEveryRtpPort(manager->RtpPorts(), manager->CallsMutex(), kRtpPortsPerManager);
    LogCapture log;
    EXPECT_EQ(manager->CallEnableVideo(call), -2);
    EXPECT_TRUE(log.Contains("CallEnableVideo: no free RTP port for video"));
    EXPECT_EQ(StateOf(*manager, call), CALL_CONNECTED);
    EXPECT_FALSE(VideoOn(*manager, call));
    std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
    for (uint16_t port : taken)
        manager->RtpPorts().Release(port);
}

TEST_F(VideoSwitching, HoldKeepsTheVideoLineWithoutItsStreamAndResumeRestartsIt)
{
    const auto handles = Connect(true);
    const uint64_t call = handles.first, answered = handles.second;
    ASSERT_NE(answered, 0u);
    ASSERT_TRUE(WaitAll(kVideoStarted, 2));
    ASSERT_EQ(manager->CallHold(call), 0);
    // Both ends stop their streams; the held offer still describes video.
    ASSERT_TRUE(WaitAll(kVideoStopped, 2));
    EXPECT_EQ(Of(kVideoStopped, call).size(), 1u);
    EXPECT_EQ(Of(kVideoStopped, answered).size(), 1u);
    const std::string held = LocalSdp(*manager, call);
    const size_t video = held.find("m=video ");
    ASSERT_NE(video, std::string::npos) << held;
    EXPECT_EQ(held.find("m=video 0 "), std::string::npos) << held;
    EXPECT_NE(held.find("a=sendonly", video), std::string::npos) << held;
    EXPECT_TRUE(VideoOn(*manager, call));

    ASSERT_EQ(manager->CallUnhold(call), 0);
    ASSERT_TRUE(WaitAll(kVideoStarted, 4));
    EXPECT_EQ(Of(kVideoStarted, call).size(), 2u);
    EXPECT_EQ(Of(kVideoStarted, answered).size(), 2u);
    // The new stream carries pictures again.
    void* stream = Pointer(Of(kVideoStarted, call).at(1));
    EXPECT_NE(stream, Pointer(Of(kVideoStarted, call).at(0)));
    Feed(stream, 150, [&] { return PicturesOf(answered) >= 5; });
    EXPECT_GE(PicturesOf(answered), 5);
}

TEST_F(VideoSwitching, ASippReInviteAddingVideoWaitsForTheGui)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_reinvite_adds_video.xml", sippPort, "", 1,
                           {"-set", "rtp", std::to_string(FreeUdpPortBlock(2)), "-set", "rtp2",
                            std::to_string(FreeUdpPortBlock(2))}));
    const long account = manager->AddUser("carol", "", "", ("127.0.0.1:" + std::to_string(sippPort)).c_str(), "Carol");
    ASSERT_NE(account, -1);
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), "video", &call), 0);
    ASSERT_TRUE(WaitAll(kVideoOffered)) << sipp.Errors();
    EXPECT_EQ(Of(kVideoOffered, call).size(), 1u);
    // The offer waits: no answer of ours has gone out yet.
    EXPECT_EQ(StateOf(*manager, call), CALL_VIDEO_OFFERED);
    EXPECT_EQ(sipp.CountMessages("o=kqtest 0 1 "), 0) << sipp.Messages();
    ASSERT_EQ(manager->CallDisableVideo(call), 0);
    EXPECT_EQ(StateOf(*manager, call), CALL_CONNECTED);
    EXPECT_TRUE(WaitFor([&] { return sipp.CountMessages("m=video 0 RTP/AVP 96") > 0; }, 10000ms))
        << sipp.Messages();
    EXPECT_TRUE(All(kVideoStarted).empty());
    ASSERT_EQ(manager->CallHangup(call), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
}

}  // namespace
