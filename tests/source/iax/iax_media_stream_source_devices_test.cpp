// Two IAX2 voice streams on two sessions of one core, in real time through
// the audio driver on its virtual clock (the test devices of the audio
// tests with no sound card): a 1 kHz tone played into the capture path is
// sent by one stream and played out by the other at 1 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_device_driver.h"
#include "codecs/codec_gsm.h"
#include "codecs/codec_ulaw.h"
#include "source/audio/audio_test_helpers.h"
#include "source/dsp/signal_test_util.h"
#include "source/iax/iax_voice_support.h"

namespace {

using namespace iaxvoice;
using VlmMedia::AudioDeviceDriver;
using VlmMedia::MediaStreamSource;

// What the speaker would play: the driver pulls the stream through it.
class PlayoutProbe : public MediaStreamSource {
public:
    explicit PlayoutProbe(MediaStreamSource& stream) : MediaStreamSource(kPlayback, 8000, 2), m_stream(stream) {}

    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override
    {
        const int result = m_stream.GetPlayoutData(buffer, length);
        if (result == 0 && *length > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto* samples = reinterpret_cast<const int16_t*>(buffer);
            m_played.insert(m_played.end(), samples, samples + *length / 2);
        }
        return result;
    }

    std::vector<int16_t> Played()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_played;
    }

private:
    MediaStreamSource& m_stream;
    std::mutex m_mutex;
    std::vector<int16_t> m_played;
};

class IaxVoiceThroughDevices : public iaxtest::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Real time: the streams, the core and the virtual sound clock all follow the system clock.
        iax_core_set_clock(nullptr);
        audio_test::UseAlsaConfigs({"no_devices.conf"});
        ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
        ASSERT_EQ(AudioDeviceDriver::Start(), 0);
        ASSERT_TRUE(AudioDeviceDriver::IsUsingVirtualAudio());
    }

    void TearDown() override
    {
        AudioDeviceDriver::Terminate();
        CoreFixture::TearDown();
    }

    audio_test::AlsaConfigGuard alsaConfig;
};

TEST_F(IaxVoiceThroughDevices, AToneCapturedByOneSessionIsPlayedOutByTheOtherAtOneKilohertz)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AudioCodec>()> make;
        double minimumSnrDb;
    };
    const Case cases[] = {
        {"mu-law", [] { return std::make_unique<CodecUlaw>(); }, 20.0},
        {"GSM", [] { return std::make_unique<CodecGsm>(); }, 15.0},
    };
    const std::vector<int16_t> second = Tone(8000, 1000.0, 8000.0);
    const uint64_t tone = AudioDeviceDriver::CreateSound(second.data(), static_cast<uint32_t>(second.size() * 2), 2,
                                                         8000, true, 0);
    ASSERT_NE(tone, AudioDeviceDriver::kNoSound);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedSessions link = LinkSessions(port);
        auto codecA = c.make();
        auto codecB = c.make();
        IaxMediaStreamSource sender(2, codecA.get(), link.a);
        IaxMediaStreamSource receiver(2, codecB.get(), link.b);
        ASSERT_EQ(sender.Open(), 0);
        ASSERT_EQ(receiver.Open(), 0);
        ASSERT_EQ(sender.Start(), 0);
        ASSERT_EQ(receiver.Start(), 0);
        VoiceRouter router({{link.a, &sender}, {link.b, &receiver}});
        router.Start();

        PlayoutProbe speaker(receiver);
        ASSERT_EQ(AudioDeviceDriver::StartPlaybackAsInput(tone, 5), 0) << "the tone replaces the microphone";
        ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sender), 0);
        ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&speaker), 0);
        // A second and a half of playout; the bound only keeps a broken build from hanging.
        const bool played = audio_test::WaitFor([&] { return speaker.Played().size() >= 12000; },
                                                std::chrono::seconds(30));
        AudioDeviceDriver::RemoveOutputStream(speaker.GetId());
        AudioDeviceDriver::RemoveInputStream(sender.GetId());
        AudioDeviceDriver::StopPlaybackAsInput();
        router.Stop();
        sender.Stop();
        receiver.Stop();
        sender.Close();
        receiver.Close();
        {
            std::lock_guard<std::mutex> core(iax_core_mutex());
            iax_session_destroy(link.a);
            iax_session_destroy(link.b);
        }
        ASSERT_TRUE(played);
        EXPECT_GT(router.Routed(), 50u) << "voice came through the core";

        // A second from the middle of the playout, past the first blocks.
        const std::vector<int16_t> out = speaker.Played();
        const int16_t* window = out.data() + 4000;
        EXPECT_NEAR(audio_test::DominantFrequency(window, 8000, 8000), 1000.0, 10.0);
        EXPECT_GT(signal_test::Rms(window, 8000), 2000.0) << "at about the level it was captured";
        // The clean tone in most 50 ms pieces: a late pass of a thread on a
        // loaded machine may still stretch or conceal a piece here and there.
        std::vector<double> snr;
        for (int at = 0; at + 400 <= 8000; at += 400)
            snr.push_back(signal_test::ToneSnrDb(window + at, 400, 1000.0, 8000.0));
        std::nth_element(snr.begin(), snr.begin() + static_cast<long>(snr.size() / 2), snr.end());
        EXPECT_GT(snr[snr.size() / 2], c.minimumSnrDb) << "median of " << snr.size() << " pieces";
    }
}

}  // namespace
