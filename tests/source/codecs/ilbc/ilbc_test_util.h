// Helpers of the iLBC tests: the speech fixture, whole-signal coding and SNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/ilbc/ilbc_decoder.h"
#include "codecs/ilbc/ilbc_encoder.h"
#include "read_file.h"

namespace ilbc_test {

// 16-bit mono samples of a WAV file's data chunk; empty when the file is not one.
inline std::vector<int16_t> LoadWav(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = bytes[pos + 4] | (bytes[pos + 5] << 8) | (bytes[pos + 6] << 16) |
                              (static_cast<uint32_t>(bytes[pos + 7]) << 24);
        if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            const size_t count = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
            std::vector<int16_t> samples(count);
            std::memcpy(samples.data(), bytes.data() + pos + 8, count * 2);
            return samples;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Spoken telephone-band speech, 8000 Hz.
inline std::vector<int16_t> Speech()
{
    return LoadWav(std::string(KQ_TEST_DATA_DIR) + "/ilbc/speech_8k.wav");
}

inline int BlockLength(int modeMs) { return modeMs == 20 ? 160 : 240; }
inline int FrameBytes(int modeMs) { return modeMs == 20 ? 38 : 50; }
// The enhancer's output delay in samples.
inline int EnhancerDelay(int modeMs) { return modeMs == 20 ? 40 : 80; }

// Every whole frame of `pcm`, encoded.
inline std::vector<std::vector<uint8_t>> EncodeAll(const std::vector<int16_t>& pcm, int modeMs)
{
    ilbc::EncoderState encoder;
    ilbc::encoder_init(encoder, modeMs);
    const int length = BlockLength(modeMs);
    std::vector<std::vector<uint8_t>> frames;
    float block[ilbc::kMaxBlockLength];
    for (size_t at = 0; at + length <= pcm.size(); at += length) {
        for (int i = 0; i < length; ++i)
            block[i] = pcm[at + i];
        std::vector<uint8_t> frame(FrameBytes(modeMs));
        ilbc::encode_frame(encoder, block, frame.data());
        frames.push_back(frame);
    }
    return frames;
}

// The speech fixture encoded once per mode for all tests of a program.
inline const std::vector<std::vector<uint8_t>>& SpeechFrames(int modeMs)
{
    static const auto frames20 = EncodeAll(Speech(), 20);
    static const auto frames30 = EncodeAll(Speech(), 30);
    return modeMs == 20 ? frames20 : frames30;
}

// The input as the coder's fixed pre- and post-filters alone would leave it:
// their phase shift below 100 Hz is no coding noise.
inline std::vector<float> HighPassed(const std::vector<int16_t>& pcm)
{
    ilbc::Biquad in, out;
    std::vector<float> x(pcm.begin(), pcm.end());
    std::vector<float> y(x.size());
    in.run(x.data(), y.data(), static_cast<int>(x.size()), ilbc::kHpInZeros, ilbc::kHpInPoles);
    out.run(y.data(), x.data(), static_cast<int>(y.size()), ilbc::kHpOutZeros, ilbc::kHpOutPoles);
    return x;
}

// SNR in dB of `x` delayed by `delay` against `reference`, from sample `from` on.
inline double SnrDb(const std::vector<float>& reference, const std::vector<float>& x, int delay, size_t from = 0)
{
    double signal = 0.0, noise = 0.0;
    for (size_t i = from; i < reference.size() && i + delay < x.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        const double e = double(x[i + delay]) - reference[i];
        noise += e * e;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

inline double Rms(const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / n);
}

}  // namespace ilbc_test
