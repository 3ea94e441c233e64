// Two SIP managers in one process on 127.0.0.1, both with H.263-1998 video
// at QCIF, 15 pictures a second and 256000 bit/s: the caller is the
// fixture's manager, the callee a second one with its own callback table.
#pragma once

#include <cstdlib>
#include <mutex>

#include "api/api_slots.h"
#include "source/sip/sip_call_fixture.h"
#include "source/video/video_test_pattern.h"
#include "tshark_capture.h"

namespace videotest {

// Builds a second SIP manager beside the base fixture's one and lets the two call each other with
// video. SetUp clears the shared record and gives both the same video settings, Connect places and
// accepts a call, and Feed pushes one fixed picture into a started stream. Results come back in
// two ways: events are recorded and looked up by entry number through All and Of, while decoded
// pictures reach OnFrame, which notes them per call in g_received. The constants here are those
// entry numbers and the picture size.
constexpr int kIncomingCall = 7;
constexpr int kCallConnected = 8;
constexpr int kVideoStarted = 46;
constexpr int kVideoStopped = 47;
constexpr int kVideoFormat = 48;
constexpr int kVideoOffered = 49;
constexpr int kWidth = 176, kHeight = 144;

// What the frame callback saw, per call (the two managers share it).
struct Received {
    // Held by OnFrame, SetUp and PicturesOf alike; a test that reads the maps directly has to take
    // it too.
    std::mutex mutex;
    std::map<uint64_t, int> pictures;
    std::map<uint64_t, double> worstPsnr;
    std::map<uint64_t, std::pair<int, int>> sizes;
};
inline Received g_received;
// Both the picture Feed sends and the reference OnFrame measures against, so the two can't drift
// apart.
inline const std::vector<uint8_t> g_picture = Pattern(kWidth, kHeight, 5);

// Counts each picture and notes its size, but measures quality only at the expected size, since
// the reference picture has no other.
inline void OnFrame(EngineHandle call, void*, int width, int height, const uint8_t* y, const uint8_t*,
                    const uint8_t*, int yLineSize, int, int)
{
    std::lock_guard<std::mutex> lock(g_received.mutex);
    ++g_received.pictures[call];
    g_received.sizes[call] = {width, height};
    if (width == kWidth && height == kHeight) {
        const double psnr = LumaPsnr(g_picture, kWidth, kHeight, y, yLineSize);
        // emplace stores the first value and leaves an existing one alone, so the lowest is kept:
        // 38, 35, 40 ends as 35.
        auto [it, fresh] = g_received.worstPsnr.emplace(call, psnr);
        if (!fresh)
            it->second = std::min(it->second, psnr);
    }
}

class VideoCallFixture : public SipCallFixture {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only returns from that function; the wrapper makes
        // this one stop as well.
        ASSERT_NO_FATAL_FAILURE(SipCallFixture::SetUp());
        {
            // The record is global and outlives a test, so counts from an earlier one must go
            // before new calls start.
            std::lock_guard<std::mutex> lock(g_received.mutex);
            g_received.pictures.clear();
            g_received.worstPsnr.clear();
            g_received.sizes.clear();
        }
        calleeTable = std::make_unique<CallManagerCallbacks>();
        calleeTable->version = CM_API_VERSION;
        CallbackRecorder::Install(calleeTable.get());
        calleePort = FreeUdpPort();
        callee = std::make_unique<SipCallManager>(calleeTable.get(), "KQ callee", static_cast<uint16_t>(calleePort),
                                                  -1, -1, false, true);
        ASSERT_TRUE(callee->IsSetUp());
        // Separate blocks, because both managers open their RTP ports on the same host.
        callerBase = static_cast<uint16_t>(FreeUdpPortBlock(kRtpPortsPerManager));
        calleeBase = static_cast<uint16_t>(FreeUdpPortBlock(kRtpPortsPerManager));
        manager->SetRtpBasePort(callerBase);
        callee->SetRtpBasePort(calleeBase);
        callee->AddCodec(CODEC_PCMU);
        for (SipCallManager* m : {manager.get(), callee.get()}) {
            m->AddCodec(CODEC_H263_1998);
            // Cleared first, so that QCIF is the only size either side has to offer.
            m->ClearCifResolutions();
            m->AddCifResolution(kWidth, kHeight, 15.0f);
            m->SetVideoBitRate(256000);
            m->SetVideoFrameCallback(OnFrame);
            m->SetSdpSessionName("KQ video");
            m->SetSdpOriginUser("kqtest");
        }
        // Each user is given the other manager's address, so the two talk directly with no server
        // between them.
        const long a = manager->AddUser("alice", "", "", ("127.0.0.1:" + std::to_string(calleePort)).c_str(), "Alice");
        const long b = callee->AddUser("bob", "", "", ("127.0.0.1:" + std::to_string(sipPort)).c_str(), "Bob");
        // Checked before the cast, which would turn -1 into a huge handle.
        ASSERT_NE(a, -1);
        ASSERT_NE(b, -1);
        alice = static_cast<uint64_t>(a);
        bob = static_cast<uint64_t>(b);
    }
    void TearDown() override
    {
        // The callee goes first, the reverse of the order in SetUp.
        callee.reset();
        SipCallFixture::TearDown();
    }

    // Both managers' events delivered; those of one entry.
    std::vector<RecordedEvent> All(int entry)
    {
        // Delivers what waits in the callee's queue, so that the lookup after it sees those
        // events.
        callee->GetEventQueue().DispatchEvents();
        return Events(entry);
    }
    // Polls through All, so the waiting itself delivers events. The count covers both managers:
    // one connected call makes two events.
    bool WaitAll(int entry, size_t count = 1, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        return WaitFor([&] { return All(entry).size() >= count; }, limit);
    }
    // Events of `entry` whose first argument is `call`.
    std::vector<RecordedEvent> Of(int entry, uint64_t call)
    {
        std::vector<RecordedEvent> out;
        // Arguments are recorded as text, so the handle is compared in its decimal form.
        for (const RecordedEvent& e : All(entry))
            if (!e.args.empty() && e.args[0] == std::to_string(call))
                out.push_back(e);
        return out;
    }
    // Reads the event's second argument as a hexadecimal address; the event must have at least two
    // arguments.
    static void* Pointer(const RecordedEvent& e) { return reinterpret_cast<void*>(std::strtoull(e.args[1].c_str(), nullptr, 16)); }

    // Alice calls Bob (with video when asked); Bob accepts. The two handles.
    std::pair<uint64_t, uint64_t> Connect(bool video)
    {
        uint64_t call = 0;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(manager->CallCreate(alice, "bob", &call, false, nullptr, video, manager->GetCifResolutions(),
                                      manager->GetVideoBitRate()),
                  0);
        EXPECT_TRUE(WaitAll(kIncomingCall));
        const std::vector<RecordedEvent> incoming = All(kIncomingCall);
        if (incoming.empty())
            return {call, 0};
        // The newest incoming call; its second argument is the handle on the callee's side, which
        // differs in role from the caller's.
        const uint64_t answered = std::stoull(incoming.back().args[1]);
        EXPECT_EQ(callee->CallAccept(answered), 0);
        EXPECT_TRUE(WaitAll(kCallConnected, 2));
        return {call, answered};
    }

    // Hands the stream `count` pictures at 15 a second, until `enough` holds.
    void Feed(void* stream, int count, const std::function<bool()>& enough)
    {
        // The condition is asked before each picture, and count bounds the run: 150 pictures at 66
        // ms take about ten seconds.
        for (int i = 0; i < count && !enough(); ++i) {
            EXPECT_EQ(api::SendVideoFrame(stream, g_picture.data(), static_cast<int>(g_picture.size())), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(66));
        }
    }
    int PicturesOf(uint64_t call)
    {
        std::lock_guard<std::mutex> lock(g_received.mutex);
        // Indexing adds a zero entry for a call not seen yet, so even this read changes the map
        // and needs the lock.
        return g_received.pictures[call];
    }

    // Each manager's own block of RTP ports: four pairs, more than a video call holds.
    static constexpr int kRtpPortsPerManager = 8;

    // Declared before the callee, which holds a pointer to it, so it is destroyed after it.
    std::unique_ptr<CallManagerCallbacks> calleeTable;
    std::unique_ptr<SipCallManager> callee;
    int calleePort = 0;
    uint16_t callerBase = 0, calleeBase = 0;
    uint64_t alice = 0, bob = 0;
};

}  // namespace videotest
