// The 44100 Hz and 48000 Hz conversion chains and their size checks.
#include "dsp/device_rate_converter.h"

#include <cstddef>

#include "dsp/rate_converter_tables.h"

namespace VlmMedia {

namespace {

using Kind = RateConverterStage::Kind;

RateConverterStage Up(const float* table, int factor)
{
    return RateConverterStage(Kind::Interpolate, table, factor);
}

RateConverterStage Down(const float* table, int factor)
{
    return RateConverterStage(Kind::Decimate, table, factor);
}

}  // namespace

DeviceRateConverter::DeviceRateConverter(unsigned mixingRate, unsigned deviceRate)
    : m_mixingRate(mixingRate), m_deviceRate(deviceRate)
{
    // An unsupported pair leaves m_ready false, so both conversion methods return 0 for non-null
    // buffers.
    if (mixingRate != kMixingRate) return;
    if (deviceRate == 44100) {
        // 8000 -> 72000 -> 9000 -> 63000 -> 12600 -> 88200 -> 44100 Hz, and the mirror image back.
        m_mode = Mode44100;
        m_mixingTerm = 80;
        m_deviceTerm = 441;
        m_toDevice.stages = {Up(up_8000_9_20, 9),    Down(down_9000_8_20, 8), Up(up_9000_7_20, 7),
                             Down(down_12600_5_20, 5), Up(up_12600_7_20, 7), Down(down_44100_2_20, 2)};
        // The stages of the other chain in reverse order, each with its kind swapped but the same
        // table and factor, so one table serves both directions.
        m_fromDevice.stages = {Up(down_44100_2_20, 2), Down(up_12600_7_20, 7), Up(down_12600_5_20, 5),
                               Down(up_9000_7_20, 7),  Up(down_9000_8_20, 8),  Down(up_8000_9_20, 9)};
    } else if (deviceRate == 48000) {
        m_mode = Mode48000;
        m_mixingTerm = 8;
        m_deviceTerm = 48;
        m_toDevice.stages = {Up(up_8000_2_20, 2), Up(up_16000_3_20, 3)};
        m_fromDevice.stages = {Down(up_16000_3_20, 3), Down(up_8000_2_20, 2)};
    } else {
        return;
    }
    // Scratch blocks get their full size here, so Run needs no allocation for them on the audio
    // callback threads.
    for (Direction* d : {&m_toDevice, &m_fromDevice})
        for (std::vector<int16_t>& s : d->scratch) s.assign(kScratchSamples, 0);
    m_ready = true;
}

DeviceRateConverter::~DeviceRateConverter() = default;

int DeviceRateConverter::Run(Direction& direction, const int16_t* in, int n, int16_t* out, int capacity)
{
    // Count every stage's output first: a block is either converted whole or not touched at all,
    // and no stage may write past its scratch block or past the caller's buffer.
    int64_t count = n;
    // With no stages this would wrap around; both callers check m_ready first, which is set only
    // after the chains are filled.
    const std::size_t last = direction.stages.size() - 1;
    for (std::size_t s = 0; s < direction.stages.size(); ++s) {
        // By the factors alone, 80 samples towards 44100 Hz go through 720, 90, 630, 126 and 882
        // to 441.
        count = direction.stages[s].OutputCount(count);
        if (count > (s == last ? capacity : kScratchSamples)) return 0;
    }
    const int16_t* from = in;
    int length = n;
    for (std::size_t s = 0; s < direction.stages.size(); ++s) {
        // Alternating two blocks keeps a stage from overwriting its own input: six stages write to
        // 0, 1, 0, 1, 0 and then the caller's buffer.
        int16_t* to = s == last ? out : direction.scratch[s % 2].data();
        length = direction.stages[s].Process(from, length, to);
        from = to;
    }
    return length;
}

int DeviceRateConverter::ToDevice(const int16_t* in, int n, int16_t* out, int capacity)
{
    if (in == nullptr || out == nullptr) return -1;
    if (!m_ready || n <= 0 || n > kMaxMixingSamples) return 0;
    // Quick refusal by the rate ratio, rounded down: 160 samples at 44100 Hz need 160 * 441 / 80 =
    // 882. Run still checks the count stage by stage.
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(n) * m_deviceTerm / m_mixingTerm) return 0;
    return Run(m_toDevice, in, n, out, capacity);
}

int DeviceRateConverter::FromDevice(const int16_t* in, int n, int16_t* out, int capacity)
{
    if (in == nullptr || out == nullptr) return -1;
    if (!m_ready || n <= 0) return 0;
    // At 44100 Hz the largest block, 44099 samples, doubles to 88198 in the first stage and still
    // fits the 88200-sample scratch block.
    if (n >= static_cast<int>(m_deviceRate)) return 0;  // just under one second, as towards the device
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(n) * m_mixingTerm / m_deviceTerm) return 0;
    return Run(m_fromDevice, in, n, out, capacity);
}

}  // namespace VlmMedia
