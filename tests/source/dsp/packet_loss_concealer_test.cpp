// Loss concealment: pitch repetition, the fade over a long loss, silence after it and the join back into speech.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "dsp/packet_loss_concealer.h"

namespace {

constexpr int kBlock = PacketLossConcealer::kBlockSamples;

// A voiced vowel-like sound: a 125 Hz pulse train through two decaying resonances (700 Hz and 1200 Hz).
std::vector<int16_t> VoicedSpeech(int samples, int period)
{
    std::vector<int16_t> out(samples);
    const double pi = std::acos(-1.0);
    for (int n = 0; n < samples; ++n) {
        const int t = n % period;  // time since the last glottal pulse
        const double v = 9000.0 * std::exp(-t / 18.0) * std::sin(2 * pi * 700.0 * t / 8000.0) +
                         5000.0 * std::exp(-t / 12.0) * std::sin(2 * pi * 1200.0 * t / 8000.0);
        out[n] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

// An exactly periodic positive tone, so the concealed signal is the plain continuation times the fade.
int16_t PeriodicTone(int n, int period)
{
    const double pi = std::acos(-1.0);
    return static_cast<int16_t>(std::lround(8000.0 + 4000.0 * std::sin(2 * pi * (n % period) / period)));
}

void FeedTone(PacketLossConcealer& plc, int blocks, int period, int& position)
{
    for (int b = 0; b < blocks; ++b) {
        int16_t block[kBlock];
        for (int i = 0; i < kBlock; ++i) block[i] = PeriodicTone(position++, period);
        plc.AddToHistory(block);
    }
}

double Correlation(const int16_t* a, const int16_t* b, int n)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

}  // namespace

TEST(PacketLossConcealer, OneLostBlockRepeatsTheLastPitchPeriod)
{
    constexpr int kPeriod = 64;
    const std::vector<int16_t> speech = VoicedSpeech(10 * kBlock, kPeriod);
    PacketLossConcealer plc;
    std::vector<int16_t> good(speech);
    for (int b = 0; b < 10; ++b) plc.AddToHistory(good.data() + b * kBlock);

    int16_t lost[kBlock];
    plc.Conceal(lost);
    EXPECT_NEAR(plc.PitchPeriod(), kPeriod, 1);
    EXPECT_EQ(plc.ErasureCount(), 1);
    const int16_t* lastPeriod = speech.data() + speech.size() - kPeriod;
    EXPECT_GT(Correlation(lost, lastPeriod, kPeriod), 0.9);
    // Full level: the first lost block is not attenuated.
    double energyLost = 0, energyPeriod = 0;
    for (int i = 0; i < kPeriod; ++i) {
        energyLost += double(lost[i]) * lost[i];
        energyPeriod += double(lastPeriod[i]) * lastPeriod[i];
    }
    EXPECT_NEAR(energyLost / energyPeriod, 1.0, 0.1);
}

TEST(PacketLossConcealer, LongLossFadesByAFifthPerBlockThenFallsSilent)
{
    // Each row: which lost block (1-based) and the gain at its first sample; it falls 0.0025 per sample.
    struct Row {
        int lostBlock;
        double startGain;
    } rows[] = {{1, 1.0}, {2, 1.0}, {3, 0.8}, {4, 0.6}, {5, 0.4}, {6, 0.2}, {7, 0.0}, {8, 0.0}, {20, 0.0}};
    constexpr int kPeriod = 50;
    PacketLossConcealer plc;
    int position = 0;
    FeedTone(plc, 6, kPeriod, position);
    int lostBlock = 0;
    for (const Row& row : rows) {
        int16_t block[kBlock];
        while (lostBlock < row.lostBlock) {
            plc.Conceal(block);
            ++lostBlock;
            position += kBlock;
        }
        const int start = position - kBlock;
        for (int i = 0; i < kBlock; ++i) {
            const double gain = row.lostBlock == 1 ? 1.0 : std::max(row.startGain - 0.0025 * i, 0.0);
            const double expected = PeriodicTone(start + i, kPeriod) * gain;
            ASSERT_NEAR(block[i], expected, 2.0) << "lost block " << row.lostBlock << " sample " << i;
        }
    }
}

TEST(PacketLossConcealer, TheFirstGoodBlockFadesInOverLongerJoinsAfterLongerLosses)
{
    // A loss of n blocks is followed by a fade of min(80, P/4 + 32 (n - 1)) samples.
    constexpr int kPeriod = 61;  // P/4 = 15; 2P lies beyond the longest period searched, so P is the only match
    struct Row {
        int lost;
        int fade;
    } rows[] = {{1, 15}, {2, 47}, {3, 79}, {4, 80}, {8, 80}};
    for (const Row& row : rows) {
        PacketLossConcealer plc;
        int position = 0;
        FeedTone(plc, 6, kPeriod, position);
        int16_t block[kBlock];
        for (int i = 0; i < row.lost; ++i) plc.Conceal(block);
        ASSERT_EQ(plc.PitchPeriod(), kPeriod) << row.lost;
        // A silent good block shows the fade: the made-up signal dies away over exactly the fade length.
        int16_t good[kBlock] = {};
        plc.AddToHistory(good);
        EXPECT_EQ(plc.ErasureCount(), 0);
        int lastNonZero = -1;
        for (int i = 0; i < kBlock; ++i)
            if (good[i] != 0) lastNonZero = i;
        if (row.lost <= 5) {
            EXPECT_EQ(lastNonZero, row.fade - 2) << "lost " << row.lost;
            EXPECT_GT(good[0], 0) << "lost " << row.lost;
        } else {
            EXPECT_EQ(lastNonZero, -1) << "a loss that reached silence fades in from silence";
        }
    }
}

TEST(PacketLossConcealer, SilenceIsConcealedWithSilence)
{
    PacketLossConcealer plc;
    int16_t block[kBlock] = {};
    for (int i = 0; i < 5; ++i) plc.AddToHistory(block);
    for (int i = 0; i < 8; ++i) {
        std::fill(block, block + kBlock, int16_t{123});
        plc.Conceal(block);
        for (int16_t s : block) ASSERT_EQ(s, 0);
    }
    // A fresh state conceals silence too.
    PacketLossConcealer fresh;
    fresh.Conceal(block);
    for (int16_t s : block) EXPECT_EQ(s, 0);
}
