// Speex: frames of the mode's size, several frames and a terminator per packet.
#include "codecs/codec_speex.h"

#include <algorithm>
#include <array>

#include <speex/speex.h>

#include "codecs/audio_codecs.h"

namespace {

// Value and width of the in-band code that ends a packet's frames.
constexpr int kTerminatorCode = 15;
constexpr int kTerminatorBits = 5;
// The streams offer one 20 ms packet at 8000 Hz at least.
constexpr int kMinFrameSamples = 160;

int IdForRate(int rate)
{
    switch (rate) {
    case 8000:
        return CODEC_SPEEX_NB;
    case 16000:
        return CODEC_SPEEX_WB;
    case 32000:
        return CODEC_SPEEX_UWB;
    default:
        return kNoCodec;
    }
}

// Each rate runs the mode made for it, so wideband PCM is coded as wideband.
const SpeexMode* ModeForRate(int rate)
{
    switch (rate) {
    case 16000:
        return &speex_wb_mode;
    case 32000:
        return &speex_uwb_mode;
    default:
        return &speex_nb_mode;
    }
}

}  // namespace

// The base starts with the minimum frame size because the real one is known only once the Speex
// states exist; the end of the constructor replaces it.
CodecSpeex::CodecSpeex(bool enhancement, int rate, bool vbr, int abr, int complexity, float quality)
    : AudioCodec(IdForRate(rate), kMinFrameSamples),
      m_enhancement(enhancement),
      m_quality(quality),
      m_rate(rate),
      m_vbr(vbr),
      m_abr(abr),
      m_complexity(complexity)
{
    const SpeexMode* mode = ModeForRate(rate);
    m_encoder.state = speex_encoder_init(mode);
    m_decoder.state = speex_decoder_init(mode);
    // Both bit buffers are set up before the readiness check can return early, because the
    // destructor destroys them unconditionally.
    speex_bits_init(&m_encoder.bits);
    speex_bits_init(&m_decoder.bits);
    speex_bits_reset(&m_encoder.bits);
    speex_bits_reset(&m_decoder.bits);
    // Frame sizes stay 0 on this path. Encode, Decode and Conceal must therefore keep testing
    // IsReady, or their loops would step by 0 samples and never end.
    if (!IsReady())
        return;

    int enh = m_enhancement ? 1 : 0;
    speex_decoder_ctl(m_decoder.state, SPEEX_SET_ENH, &enh);

    speex_encoder_ctl(m_encoder.state, SPEEX_SET_COMPLEXITY, &m_complexity);
    // A negative quality keeps the encoder's default. The library reads a float for variable bit
    // rate but an int for constant, so 7.9 becomes 7 in the second case.
    if (m_quality >= 0) {
        if (m_vbr) {
            speex_encoder_ctl(m_encoder.state, SPEEX_SET_VBR_QUALITY, &m_quality);
        } else {
            int q = static_cast<int>(m_quality);
            speex_encoder_ctl(m_encoder.state, SPEEX_SET_QUALITY, &q);
        }
    }
    if (m_rate >= 0) {
        int bitRate = m_rate;
        speex_encoder_ctl(m_encoder.state, SPEEX_SET_BITRATE, &bitRate);
    }
    if (m_vbr) {
        int on = 1;
        speex_encoder_ctl(m_encoder.state, SPEEX_SET_VBR, &on);
    }
    if (m_abr != 0)
        speex_encoder_ctl(m_encoder.state, SPEEX_SET_ABR, &m_abr);

    // The library reports 160, 320 or 640 samples for narrowband, wideband and ultra-wideband.
    speex_encoder_ctl(m_encoder.state, SPEEX_GET_FRAME_SIZE, &m_encoder.frameSize);
    speex_decoder_ctl(m_decoder.state, SPEEX_GET_FRAME_SIZE, &m_decoder.frameSize);
    // No mode has frames beyond the largest we keep buffers for.
    m_encoder.frameSize = std::clamp(m_encoder.frameSize == 0 ? kMinFrameSamples : m_encoder.frameSize, 1, kMaxFrameSamples);
    m_decoder.frameSize = std::clamp(m_decoder.frameSize == 0 ? kMinFrameSamples : m_decoder.frameSize, 1, kMaxFrameSamples);
    // Takes the largest of the three, so the advertised size covers a frame in either direction:
    // 320 for wideband.
    SetSamplesPerFrame(std::max({kMinFrameSamples, m_encoder.frameSize, m_decoder.frameSize}));
}

CodecSpeex::~CodecSpeex()
{
    if (m_encoder.state)
        speex_encoder_destroy(m_encoder.state);
    if (m_decoder.state)
        speex_decoder_destroy(m_decoder.state);
    speex_bits_destroy(&m_encoder.bits);
    speex_bits_destroy(&m_decoder.bits);
}

int CodecSpeex::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    // All whole frames offered go into one payload: 320 narrowband samples become two frames and
    // one terminator. A remainder shorter than a frame stays counted in `samples`.
    const int frame = m_encoder.frameSize;
    if (!IsReady() || !pcm || !out || samples < frame || bytes <= 0)
        return 0;
    // Drops the bits of the previous packet, which would otherwise be sent again in front of the
    // new frames.
    speex_bits_reset(&m_encoder.bits);
    // The encoder may overwrite its input; the caller's samples stay as they were.
    std::array<spx_int16_t, kMaxFrameSamples> buffer;
    while (samples >= frame) {
        std::copy_n(pcm, frame, buffer.begin());
        speex_encode_int(m_encoder.state, buffer.data(), &m_encoder.bits);
        pcm += frame;
        samples -= frame;
    }
    speex_bits_pack(&m_encoder.bits, kTerminatorCode, kTerminatorBits);
    // On entry `bytes` is the room and bounds the write; on return it is the room left, so the
    // caller gets the payload size from the difference.
    bytes -= speex_bits_write(&m_encoder.bits, reinterpret_cast<char*>(out), bytes);
    return 0;
}

int CodecSpeex::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    const int frame = m_decoder.frameSize;
    if (!IsReady() || !pcm || bytes < 0)
        return 0;
    if (bytes == 0) {
        if (samples >= frame) {
            // Null bits make libspeex extrapolate a frame from its decoder state, which also keeps
            // that state moving across the gap.
            speex_decode_int(m_decoder.state, nullptr, pcm);
            samples -= frame;
        }
        return 0;
    }
    if (!in)
        return 0;
    speex_bits_read_from(&m_decoder.bits, reinterpret_cast<const char*>(in), bytes);
    // The payload now sits in the bit buffer and counts as consumed, even if the room runs out
    // first; the next read replaces whatever is left there.
    bytes = 0;
    while (speex_bits_remaining(&m_decoder.bits) > 0 && samples >= frame) {
        // Returns 0 for a decoded frame, -1 at a terminator or when the bits run out, and -2 for a
        // corrupt stream.
        const int result = speex_decode_int(m_decoder.state, &m_decoder.bits, pcm);
        if (result == 0) {
            samples -= frame;
            pcm += frame;
        } else if (result == -1) {
            // End of stream: fewer bits than a terminator left are padding.
            const int left = speex_bits_remaining(&m_decoder.bits) % 8;
            if (left < kTerminatorBits)
                break;
            // Skips to the next byte boundary, where decoding may go on: with 14 bits remaining, 6
            // are skipped and 8 stay. With 11 remaining, the 3 odd bits would have ended the loop
            // above.
            speex_bits_advance(&m_decoder.bits, left);
        } else {
            // Corrupt data ends the packet, but frames decoded before it stay in the output and
            // are already taken off `samples`.
            break;
        }
    }
    return 0;
}

int CodecSpeex::Conceal(int& samples, int16_t* pcm)
{
    const int frame = m_decoder.frameSize;
    if (!IsReady() || !pcm)
        return 0;
    // Fills every whole frame of the room, unlike an empty payload in Decode, which makes up one:
    // 320 samples of narrowband room get two frames.
    while (samples >= frame) {
        speex_decode_int(m_decoder.state, nullptr, pcm);
        pcm += frame;
        samples -= frame;
    }
    return 0;
}
