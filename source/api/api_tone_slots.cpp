// The engine table's tone generators: 8000 Hz dual-tone samples into a caller's buffer.
#include <cmath>

#include "api/api_slots.h"

namespace api {

namespace {

struct DtmfPair {
    uint16_t high;
    uint16_t low;
};

// Index = key: 0-9, then * # A B C D; 16 repeats the pair of A.
constexpr DtmfPair kDtmfPairs[17] = {
    {1336, 941}, {1209, 697}, {1336, 697}, {1477, 697}, {1209, 770}, {1336, 770},
    {1477, 770}, {1209, 852}, {1336, 852}, {1477, 852}, {1209, 941}, {1477, 941},
    {1633, 697}, {1633, 770}, {1633, 852}, {1633, 941}, {1633, 697},
};

constexpr double kTwoPi = 6.28318530718;
constexpr double kAmplitude = 16384.0;  // each tone at half of full scale

}  // namespace

void GenerateDualTone(uint16_t firstHz, uint16_t secondHz, int16_t* samples, uint16_t count)
{
    if (!samples)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / 8000.0;
        double sum = kAmplitude * std::sin(kTwoPi * firstHz * t) + kAmplitude * std::sin(kTwoPi * secondHz * t);
        // Signed samples around 0; the two peaks meeting would reach 32768.
        long value = static_cast<long>(sum);
        samples[i] = static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
    }
}

void GenerateDtmfTone(unsigned int key, uint16_t milliseconds, int16_t* samples)
{
    if (key > 16 || milliseconds == 0 || !samples)
        return;
    GenerateDualTone(kDtmfPairs[key].high, kDtmfPairs[key].low, samples, static_cast<uint16_t>(8u * milliseconds));
}

}  // namespace api
