// A local conference of two baresip calls and the local sound device (the
// ALSA test device of tone_devices.conf): what we send each peer, decoded
// from PCMU, holds the other peer's tone and the local one but not its own;
// the conference's hold and resume take the calls along, and a member that
// hangs up leaves the conference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_device_driver.h"
#include "baresip_peer.h"
#include "conference/conference_manager.h"
#include "hex_text.h"
#include "iax/iax_call_manager.h"
#include "sip_usage/invite_session.h"
#include "source/audio/audio_test_helpers.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kConferenceCallRemoved = 28;
// The tones: the two peers and the local microphone, apart from each other's
// sums, differences and harmonics up to the third order.
constexpr int kToneA = 440;
constexpr int kToneB = 1250;
constexpr int kToneLocal = 700;
// How much stronger a tone a participant should hear is than its own.
constexpr double kMinRatioDb = 20.0;

int16_t FromMuLaw(uint8_t byte)
{
    const int u = ~byte & 0xFF;
    int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    magnitude -= 0x84;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

struct Datagram {
    double time = 0;
    int from = 0;
    int to = 0;
    std::string payload;
};

double RatioDb(const std::vector<int16_t>& samples, int heard, int own)
{
    const double wanted = audio_test::PowerAt(samples.data(), samples.size(), heard, 8000);
    const double unwanted = audio_test::PowerAt(samples.data(), samples.size(), own, 8000);
    return 10.0 * std::log10(wanted / std::max(unwanted, 1e-9));
}

class ConferenceOfCalls : public SipCallFixture {
protected:
    void SetUp() override
    {
        SipCallFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The local audio on the tone devices instead of the virtual clock.
        VlmMedia::AudioDeviceDriver::Terminate();
        audio_test::UseAlsaConfigs({"tone_devices.conf"});
        setenv("KQ_ALSA_TONE_PLUGIN", KQ_ALSA_TONE_PLUGIN, 1);
        setenv("KQ_TONE_HZ", std::to_string(kToneLocal).c_str(), 1);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Initialize(8000), 0);
        const int microphone = audio_test::FindDevice("kq_tone_microphone");
        const int speaker = audio_test::FindDevice("kq_tone_speaker");
        ASSERT_GE(microphone, 0);
        ASSERT_GE(speaker, 0);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::SelectInputDevice(microphone), 0);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::SelectOutputDevice(speaker), 0);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Start(), 0);
        iax = std::make_unique<IaxCallManager>(table.get(), false);
        conferences = std::make_unique<ConferenceManager>(manager.get(), iax.get());
    }
    void TearDown() override
    {
        conferences.reset();
        SipCallFixture::TearDown();
        iax.reset();
    }
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool WaitState(uint64_t handle, int state)
    {
        return audio_test::WaitFor([&] { return State(handle) == state; }, 10000ms);
    }
    // Waits until the peer answered the offer the call sent last: the
    // session's SDP in effect is the call's own.
    bool Answered(uint64_t handle)
    {
        return audio_test::WaitFor(
            [&] {
                return WithCall(handle, [](SipCall* call) -> bool {
                    if (!call || !call->GetInviteSession().isValid())
                        return false;
                    return call->GetInviteSession()->getLocalSdp().data == call->LocalSdpBody().data;
                });
            },
            10000ms);
    }
    int AudioPort(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? static_cast<int>(call->GetAudioPort()) : -1; });
    }
    std::vector<Datagram> Datagrams(const TsharkCapture& capture)
    {
        std::vector<Datagram> out;
        for (const std::string& line : capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "frame.time_relative",
                                                       "-e", "udp.srcport", "-e", "udp.dstport", "-e",
                                                       "udp.payload"})) {
            const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
            if (f.size() == 4)
                out.push_back({std::stod(f[0]), std::stoi(f[1]), std::stoi(f[2]), FromHex(f[3])});
        }
        return out;
    }
    // The PCMU audio our port sent within [from, until), decoded.
    static std::vector<int16_t> SentAudio(const std::vector<Datagram>& datagrams, int port, double from, double until)
    {
        std::vector<int16_t> samples;
        for (const Datagram& d : datagrams) {
            if (d.from != port || d.time < from || d.time >= until || d.payload.size() <= 12)
                continue;
            const uint8_t first = static_cast<uint8_t>(d.payload[0]);
            const uint8_t type = static_cast<uint8_t>(d.payload[1]) & 0x7F;
            if ((first >> 6) != 2 || type != 0)  // RTP, PCMU
                continue;
            const size_t header = 12 + 4 * (first & 0x0F);
            for (size_t i = header; i < d.payload.size(); ++i)
                samples.push_back(FromMuLaw(static_cast<uint8_t>(d.payload[i])));
        }
        return samples;
    }
    // The INVITEs our SIP socket sent to `port`, each once.
    size_t InvitesTo(const std::vector<Datagram>& datagrams, int port)
    {
        std::set<std::string> cseqs;
        const std::regex cseq("\r\nCSeq: *(\\d+) INVITE", std::regex::icase);
        for (const Datagram& d : datagrams) {
            std::smatch m;
            if (d.from == sipPort && d.to == port && d.payload.rfind("INVITE ", 0) == 0 &&
                std::regex_search(d.payload, m, cseq))
                cseqs.insert(m[1]);
        }
        return cseqs.size();
    }

    std::unique_ptr<IaxCallManager> iax;
    std::unique_ptr<ConferenceManager> conferences;
};

TEST_F(ConferenceOfCalls, EachHearsTheOthersAndHoldResumeAndHangUpTakeTheCallsAlong)
{
    const long account = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
    ASSERT_NE(account, -1);
    BaresipPeer bobA, bobB;
    BaresipPeer::Options a, b;
    a.sineHz = kToneA;
    b.sineHz = kToneB;
    b.user = "carol";
    const int portA = FreeUdpPort(), portB = FreeUdpPort();
    ASSERT_TRUE(bobA.Start(portA, a));
    ASSERT_TRUE(bobB.Start(portB, b));
    ASSERT_TRUE(bobA.WaitForOutput("baresip is ready", 10s)) << bobA.Output();
    ASSERT_TRUE(bobB.WaitForOutput("baresip is ready", 10s)) << bobB.Output();
    TsharkCapture capture(dir.File("conference.pcap"));
    ASSERT_TRUE(capture.Start(OwnPortsFilter()));

    uint64_t callA = 0, callB = 0;
    const std::string targetA = "sip:bob@127.0.0.1:" + std::to_string(portA);
    const std::string targetB = "sip:carol@127.0.0.1:" + std::to_string(portB);
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), targetA.c_str(), &callA), 0);
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), targetB.c_str(), &callB), 0);
    ASSERT_TRUE(WaitState(callA, CALL_CONNECTED)) << bobA.Output();
    ASSERT_TRUE(WaitState(callB, CALL_CONNECTED)) << bobB.Output();
    const int ourPortA = AudioPort(callA), ourPortB = AudioPort(callB);

    const uint64_t id = conferences->CreateConference(0, 0);
    ASSERT_EQ(conferences->AddCall(id, callA), 0);
    ASSERT_EQ(conferences->AddCall(id, callB), 0);
    ASSERT_EQ(conferences->Start(id), 0);
    uint8_t count = 0;
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 2);
    std::this_thread::sleep_for(2500ms);  // two seconds of mixing, after the peers' jitter buffers fill

    // Hold and resume of the whole conference. Each step waits for the
    // peers' answers: an offer made while another is out would be merged
    // with it by the session.
    ASSERT_EQ(conferences->Hold(id), 0);
    EXPECT_EQ(State(callA), CALL_HELD);
    EXPECT_EQ(State(callB), CALL_HELD);
    EXPECT_EQ(conferences->Hold(id), 0) << "held already: nothing more";
    EXPECT_EQ(conferences->Stop(id), -2) << "held";
    ASSERT_TRUE(Answered(callA) && Answered(callB));
    // A connected call joining a held conference is held.
    ASSERT_EQ(conferences->RemoveCall(id, callB), 0);
    ASSERT_EQ(manager->CallUnhold(callB), 0);
    ASSERT_EQ(State(callB), CALL_CONNECTED);
    ASSERT_TRUE(Answered(callB));
    ASSERT_EQ(conferences->AddCall(id, callB), 0);
    EXPECT_EQ(State(callB), CALL_HELD);
    ASSERT_TRUE(Answered(callB));
    ASSERT_EQ(conferences->Unhold(id), 0);
    EXPECT_EQ(State(callA), CALL_CONNECTED);
    EXPECT_EQ(State(callB), CALL_CONNECTED);
    ASSERT_TRUE(Answered(callA) && Answered(callB));
    // A held call joining a running conference is resumed.
    ASSERT_EQ(conferences->RemoveCall(id, callA), 0);
    ASSERT_EQ(manager->CallHold(callA), 0);
    ASSERT_EQ(State(callA), CALL_HELD);
    ASSERT_TRUE(Answered(callA));
    ASSERT_EQ(conferences->AddCall(id, callA), 0);
    EXPECT_EQ(State(callA), CALL_CONNECTED);
    ASSERT_TRUE(Answered(callA));
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 2);

    // A member's BYE takes it out of the conference.
    bobB.Stop();
    ASSERT_TRUE(audio_test::WaitFor([&] { return CallGone(callB); }, 10000ms));
    EXPECT_EQ(conferences->HasCall(callB, id), 0);
    ASSERT_TRUE(WaitEntry(kConferenceCallRemoved, 3));
    const std::vector<RecordedEvent> removed = Events(kConferenceCallRemoved);
    ASSERT_EQ(removed.size(), 3u);
    const std::vector<std::string> expected[] = {{std::to_string(id), std::to_string(callB)},
                                                 {std::to_string(id), std::to_string(callA)},
                                                 {std::to_string(id), std::to_string(callB)}};
    for (size_t i = 0; i < removed.size(); ++i)
        EXPECT_EQ(removed[i].args, expected[i]) << i;
    ASSERT_EQ(conferences->DeleteConference(id), 0);
    ASSERT_EQ(manager->CallHangup(callA), 0);
    bobA.Stop();
    capture.Stop();

    const std::vector<Datagram> datagrams = Datagrams(capture);
    // The invite, the conference's hold and resume, and one hold and one
    // resume around the rejoining, for each.
    EXPECT_EQ(InvitesTo(datagrams, portA), 5u);
    EXPECT_EQ(InvitesTo(datagrams, portB), 5u);
    // The second before the conference's hold, well into the mixing.
    double holdAt = 0;
    for (const Datagram& d : datagrams)
        if (d.from == sipPort && d.payload.rfind("INVITE ", 0) == 0 && d.payload.find("a=sendonly") != std::string::npos) {
            holdAt = d.time;
            break;
        }
    ASSERT_GT(holdAt, 2.0);
    struct Heard {
        const char* who;
        int port;  // ours, sending to it
        int own;
        std::vector<int> others;
    };
    const std::vector<Heard> cases = {{"bob", ourPortA, kToneA, {kToneB, kToneLocal}},
                                      {"carol", ourPortB, kToneB, {kToneA, kToneLocal}}};
    for (const Heard& h : cases) {
        const std::vector<int16_t> sent = SentAudio(datagrams, h.port, holdAt - 1.2, holdAt - 0.2);
        ASSERT_GE(sent.size(), 6000u) << h.who;
        for (int other : h.others)
            EXPECT_GE(RatioDb(sent, other, h.own), kMinRatioDb) << h.who << " hears " << other << " Hz";
    }
}

}  // namespace
