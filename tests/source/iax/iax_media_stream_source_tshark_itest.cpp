// tshark's IAX2 dissector reads the voice a stream sends: a full voice frame
// of the codec's format, then mini frames one codec frame apart.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codec_ilbc.h"
#include "codecs/codec_ulaw.h"
#include "required_programs.h"
#include "source/iax/iax_voice_support.h"
#include "test_ports.h"
#include "tshark_capture.h"

namespace {

using namespace iaxvoice;

// Sends a tone through one stream per codec while tshark records the peer's UDP port, then has
// tshark decode the recording and checks the fields it prints. The capture must be running before
// the first stream starts and be stopped before it is decoded. Both calls share one recording and
// are told apart by the source call number, which leads back to the expected values.
class IaxVoiceOnTheWire : public VoiceFixture {
protected:
    void SetUp() override
    {
        // A missing peer fails the test: it must never pass unseen.
        REQUIRE_PROGRAMS("tshark");
        VoiceFixture::SetUp();
    }

    TempDir dir;
};

TEST_F(IaxVoiceOnTheWire, AFullVoiceFrameThenMiniFramesOneCodecFrameApart)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AudioCodec>()> make;
        // These are the format bits 0x0004 and 0x0400 written as 4 and 1024.
        std::string codec;  // the format as tshark shows it, in decimal
        int payload;
        int intervalMs;
    };
    const Case cases[] = {
        {"mu-law 20 ms", [] { return std::make_unique<CodecUlaw>(); }, "4", 160, 20},
        {"iLBC 30 ms", [] { return std::make_unique<CodeciLBC>(true, true); }, "1024", 50, 30},
    };
    constexpr int kFrames = 8;
    TsharkCapture capture(dir.File("voice.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(peer.Port())));

    // Points into cases, which outlives the map.
    std::map<int, const Case*> byCall;
    int peerCallno = 40;
    for (const Case& c : cases) {
        iax2_session* s = OutgoingSession(++peerCallno);
        byCall[s->callno] = &c;
        auto codec = c.make();
        auto stream = OpenStream(*codec, s, 1);
        ASSERT_EQ(stream->Start(), 0);
        const int spf = codec->GetSamplesPerFrame();
        const std::vector<int16_t> tone = Tone(static_cast<size_t>(spf) * kFrames, 1000.0);
        // Captured frames of 320 or 480 bytes, waiting before the first pass.
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(stream->Write(AsBytes(&tone[static_cast<size_t>(i * spf)]), static_cast<uint32_t>(spf * 2)), 0);
        // The pass that is due right at the start, before time moves. Run then covers the rest, 8
        // * 20 = 160 ms or 8 * 30 = 240 ms.
        stream->RunOnce();
        Run({stream.get()}, kFrames * c.intervalMs);
        // Receiving all eight shows that they crossed the socket before the capture stops, and
        // leaves none behind to be counted for the next codec.
        for (int i = 0; i < kFrames; ++i)
            ASSERT_TRUE(peer.Receive()) << c.name << " frame " << i;
        stream->Stop();
        stream->Close();
    }
    capture.Stop();

    // The peer's port is not the one tshark knows for IAX2, so -d binds it to that dissector. The
    // order of the -e options fixes the field indexes used below.
    const std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(peer.Port()) + ",iax2", "-T", "fields", "-E", "separator=|", "-e",
         "iax2.packet_type", "-e", "iax2.src_call", "-e", "iax2.type", "-e", "iax2.voice.codec", "-e",
         "iax2.timestamp", "-e", "udp.length", "-e", "_ws.malformed"});
    std::map<int, std::vector<std::vector<std::string>>> calls;
    for (const std::string& line : lines) {
        std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        // Makes all seven indexes valid even when a line yields fewer fields.
        f.resize(7);
        ASSERT_FALSE(f[1].empty()) << "not read as IAX2: " << line;
        EXPECT_TRUE(f[6].empty()) << "malformed: " << line;
        calls[std::stoi(f[1])].push_back(f);
    }
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& [callno, frames] : calls) {
        ASSERT_TRUE(byCall.count(callno)) << callno;
        const Case& c = *byCall[callno];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(frames[0][0], "1") << "a full frame first";
        EXPECT_EQ(frames[0][2], "2") << "of type VOICE";
        EXPECT_EQ(frames[0][3], c.codec);
        // The UDP length counts its own 8-byte header, then 12 bytes for a full frame or 4 for a
        // mini frame. Mu-law gives 180 and 172, iLBC 70 and 62.
        EXPECT_EQ(std::stoi(frames[0][5]), 8 + 12 + c.payload);
        const long first = std::stol(frames[0][4]);
        for (size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i][0], "0") << "then mini frames";
            EXPECT_EQ(std::stoi(frames[i][5]), 8 + 4 + c.payload);
            // The distance is measured from the full frame, so one late stamp cannot shift the
            // expectation for those after it. The last iLBC frame must be 7 * 30 = 210 ms on.
            EXPECT_EQ(std::stol(frames[i][4]) - first, static_cast<long>(i) * c.intervalMs);
        }
    }
}

}  // namespace
