// SIP calls of a manager on 127.0.0.1 against peers the test starts: the
// manager on free ports with PCMU, PCMA and telephone-events, the audio
// driver on its virtual clock, and the events recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_device_driver.h"
#include "baresip_peer.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "kamailio_peer.h"
#include "peer_process.h"
#include "read_file.h"
#include "required_programs.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

// Skips without sipp, baresip and tshark, the peers these calls are made with.
class SipCallFixture : public SipManagerFixture {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("sipp", "baresip", "tshark");
        SipManagerFixture::SetUp();
        // The virtual clock: calls capture silence (or the tone played into
        // the capture path) and play out in real time, without a sound card.
        audio_test::UseAlsaConfigs({"no_devices.conf"});
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Initialize(8000), 0);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Start(), 0);
        sipPort = FreeUdpPort();
        MakeManager(sipPort, false);
        ASSERT_NO_FATAL_FAILURE(ConfigureManager());
    }
    // What every call test's manager has: SDP names, a reserved block of RTP
    // ports (no test beside it is handed these, so the calls' ports are the
    // pool's first ones), PCMU, PCMA and telephone-events.
    void ConfigureManager()
    {
        ASSERT_TRUE(manager->IsSetUp());
        manager->SetSdpSessionName("KQ call");
        manager->SetSdpOriginUser("kqtest");
        manager->SetRtpBasePort(static_cast<uint16_t>(FreeUdpPortBlock(kRtpPortsPerTest)));
        for (int codec : {CODEC_PCMU, CODEC_PCMA, CODEC_TELEPHONE_EVENT})
            manager->AddCodec(codec);
    }
    void TearDown() override
    {
        manager.reset();
        if (tone != VlmMedia::AudioDeviceDriver::kNoSound) {
            VlmMedia::AudioDeviceDriver::StopPlaybackAsInput();
            VlmMedia::AudioDeviceDriver::DeleteSound(tone);
        }
        VlmMedia::AudioDeviceDriver::Terminate();
        SipManagerFixture::TearDown();
    }

    bool WaitEntry(int entry, size_t count = 1, std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
    {
        return WaitFor([&] { return Events(entry).size() >= count; }, limit);
    }
    // Runs `work` on the call of `handle` (null when there is none) under the calls' lock.
    template <class Work>
    auto WithCall(uint64_t handle, Work&& work)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        return work(manager->FindSipCall(handle));
    }
    bool CallGone(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call == nullptr; });
    }
    // Our capture path plays a looping tone from now on.
    void SendTone(double frequency)
    {
        const std::vector<int16_t> samples = audio_test::Tone(frequency, 8000, 8000);
        tone = VlmMedia::AudioDeviceDriver::CreateSound(samples.data(), static_cast<uint32_t>(samples.size() * 2), 2,
                                                        8000, true, 0);
        ASSERT_NE(tone, VlmMedia::AudioDeviceDriver::kNoSound);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::StartPlaybackAsInput(tone, -1), 0);
    }
    // Starts kamailio, then bob and carol, baresip phones registered there
    // (kamailio routes calls and transfers between them), and waits for
    // both registrations. Returns the proxy's "127.0.0.1:port". Carol takes
    // commands on `carolControlPort` when it is not 0.
    std::string StartRegisteredPhones(KamailioPeer& kamailio, BaresipPeer& bob, BaresipPeer& carol,
                                      int carolControlPort = 0)
    {
        if (!kamailio.Start()) {
            ADD_FAILURE() << kamailio.Log();
            return {};
        }
        const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
        BaresipPeer::Options options;
        options.domain = proxy;
        options.outboundProxy = "sip:" + proxy;
        options.registerAccount = true;
        options.user = "bob";
        options.password = "bobpw";
        EXPECT_TRUE(bob.Start(FreeUdpPort(), options));
        options.user = "carol";
        options.password = "carolpw";
        options.controlPort = carolControlPort;
        EXPECT_TRUE(carol.Start(FreeUdpPort(), options));
        EXPECT_TRUE(bob.WaitForOutput("200 OK", std::chrono::seconds(10))) << bob.Output() << kamailio.Log();
        EXPECT_TRUE(carol.WaitForOutput("200 OK", std::chrono::seconds(10))) << carol.Output() << kamailio.Log();
        return proxy;
    }
    // Samples of a WAV file a call's recording wrote.
    static std::vector<int16_t> ReadWav(const std::string& path)
    {
        const std::string bytes = ReadFile(path);
        std::vector<int16_t> samples;
        if (bytes.size() > 44) {
            samples.resize((bytes.size() - 44) / 2);
            std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
        }
        return samples;
    }

    // A capture filter for this test's own traffic: our SIP port and our block of
    // RTP ports, whatever the other tests on the machine send meanwhile.
    std::string OwnPortsFilter() const
    {
        const int base = manager->GetRtpBasePort();
        return "udp and (port " + std::to_string(sipPort) + " or portrange " + std::to_string(base) + "-" +
               std::to_string(base + kRtpPortsPerTest - 1) + ")";
    }

    // Sixteen RTP/RTCP pairs: more than any call test holds at once.
    static constexpr int kRtpPortsPerTest = 32;

    TempDir dir;
    int sipPort = 0;
    uint64_t tone = VlmMedia::AudioDeviceDriver::kNoSound;
};
