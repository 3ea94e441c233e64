// Random voice frames from the network into a receiving IAX2 voice stream:
// any payload, length and timestamp, with the clock and the device's reads
// in between. Nothing reads past a frame, nothing leaks, the playout ring
// never holds more than its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/codec_alaw.h"
#include "codecs/codec_g726.h"
#include "codecs/codec_gsm.h"
#include "codecs/codec_ilbc.h"
#include "codecs/codec_ulaw.h"
#include "iax/iax_event.h"
#include "iax/iax_media_stream_source.h"

namespace {

// Turns the fuzzer's bytes into values and never reads past their end. A value cut short keeps
// zeros in its missing bytes: four bytes asked for with one left give that byte and three zeros,
// and an exhausted input gives zero.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    template <typename T>
    T Take()
    {
        T v{};
        const size_t n = std::min(sizeof(T), size - at);
        std::memcpy(&v, data + at, n);
        at += n;
        return v;
    }
};

// Maps any byte to a codec, so no input is wasted: 255 % 6 is 3 and picks iLBC with both flags
// off. iLBC appears twice to cover both settings of its flags.
std::unique_ptr<AudioCodec> MakeCodec(uint8_t which)
{
    switch (which % 6) {
    case 0:
        return std::make_unique<CodecUlaw>();
    case 1:
        return std::make_unique<CodecGsm>();
    case 2:
        return std::make_unique<CodeciLBC>(true, true);
    case 3:
        return std::make_unique<CodeciLBC>(false, false);
    case 4:
        return std::make_unique<CodecAlaw>();
    default:
        return std::make_unique<CodecG726>();
    }
}

// Aborts rather than asserts, so the check also works in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

// The input is a codec byte, a byte whose low bit switches skew compensation, four bytes of
// starting timestamp, and then operations chosen by a byte modulo 3: deliver a frame, let time
// pass, or read as the device would. The codec and the clock variable are declared before the
// stream, which refers to both, so they outlive it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::unique_ptr<AudioCodec> codec = MakeCodec(in.Take<uint8_t>());
    int64_t now = 1000000;
    VlmMedia::IaxMediaStreamSource stream(0, codec.get(), nullptr);
    stream.SetManualClock([&now] { return now; });
    stream.SetSkewCompensation(in.Take<uint8_t>() & 1);
    Check(stream.Open() == 0);
    Check(stream.Start() == 0);
    uint32_t ts = in.Take<uint32_t>();
    std::vector<uint8_t> block(4096);
    while (in.More()) {
        switch (in.Take<uint8_t>() % 3) {
        case 0: {
            // The step is signed, so timestamps can jump backwards as well as forwards. Sign
            // extension and unsigned wraparound do the subtraction: -1 becomes 0xFFFFFFFF, and
            // adding it lowers ts by one.
            ts += static_cast<uint32_t>(static_cast<int32_t>(in.Take<int16_t>()));
            const size_t length = std::min<size_t>(in.Take<uint16_t>() % 1500, in.size - in.at);
            // Exactly the payload's bytes, as the core copies them: ASan sees any read past the end.
            iax2_event event{};
            event.type = IAX_EV_VOICE;
            event.ts = ts;
            event.datalen = static_cast<int32_t>(length);
            std::vector<uint8_t> payload(in.data + in.at, in.data + in.at + length);
            in.at += length;
            event.data = payload.empty() ? nullptr : payload.data();
            const int result = stream.PutVoiceFrame(&event);
            // -2 is accepted for an empty frame alone; a payload of any other length must be
            // taken.
            Check(result == 0 || (result == -2 && length == 0));
            break;
        }
        case 1: {
            const int ms = in.Take<uint8_t>();
            for (int i = 0; i < ms; ++i) {
                // Time passes one millisecond at a time with a run after each, up to 255 in one
                // operation, instead of in a single jump.
                ++now;
                stream.RunOnce();
            }
            break;
        }
        default: {
            // The modulus 4097 allows lengths from 0 up to and including 4096, the size of
            // `block`.
            uint32_t length = in.Take<uint16_t>() % 4097;
            const int result = stream.Read(block.data(), &length);
            Check(result == 0 || result == -2);
            break;
        }
        }
        // Checked after each operation, so a ring that overfills is caught at the step that caused
        // it.
        Check(stream.PlayoutBytesBuffered() <= VlmMedia::IaxMediaStreamSource::kRingBytes);
    }
    stream.Stop();
    stream.Close();
    return 0;
}
