// Speech for codec tests: one sentence spoken by espeak-ng and resampled by
// sox at the rate asked for, made once per test program; and SNR measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "read_file.h"
#include "required_programs.h"
#include "test_ports.h"

namespace speech_fixture {

inline constexpr const char* kSentence =
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.";

// Raw 16-bit mono samples at `rate`; empty when espeak-ng or sox failed (tests
// first REQUIRE_PROGRAMS("espeak-ng", "sox")).
inline const std::vector<int16_t>& SpeechAt(int rate)
{
    static std::map<int, std::vector<int16_t>> cache;
    auto found = cache.find(rate);
    if (found != cache.end())
        return found->second;
    static TempDir dir;
    const std::string wav = dir.File("speech.wav");
    const std::string raw = dir.File("speech_" + std::to_string(rate) + ".raw");
    std::vector<int16_t>& samples = cache[rate];
    const std::string speak = "espeak-ng -w '" + wav + "' '" + kSentence + "' >/dev/null 2>&1";
    // No dither (-D): the fixture must be the same on every run, or the
    // codec comparisons wander with the noise.
    const std::string convert = "sox '" + wav + "' -r " + std::to_string(rate) +
                                " -D -c 1 -b 16 -e signed-integer -t raw '" + raw + "' >/dev/null 2>&1";
    if (std::system(speak.c_str()) != 0 || std::system(convert.c_str()) != 0)
        return samples;
    const std::string bytes = ReadFile(raw);
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// SNR in dB of `test` against `reference` over `n` samples, `test` read `delay` samples late.
inline double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, size_t n, size_t delay = 0)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i + delay < test.size() && i < n && i < reference.size(); ++i) {
        const double r = reference[i];
        const double d = r - test[i + delay];
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0)
        return 200;
    return 10 * std::log10(signal / noise);
}

// The best SNR over the delays a coder may add (`minDelay` to `maxDelay` samples).
inline double AlignedSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, size_t n,
                           size_t minDelay, size_t maxDelay)
{
    double best = -1000;
    for (size_t delay = minDelay; delay <= maxDelay; ++delay)
        best = std::max(best, SnrDb(reference, test, n, delay));
    return best;
}

}  // namespace speech_fixture
