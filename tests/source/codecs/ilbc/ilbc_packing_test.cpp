// The iLBC frame layout: every field's bits, their classes and the round trip.
#include <gtest/gtest.h>

#include <random>

#include "codecs/ilbc/ilbc_codebook.h"
#include "codecs/ilbc/ilbc_packing.h"

namespace {

using ilbc::FrameParameters;

int total_bits(const int* widths) { return widths[0] + widths[1] + widths[2]; }
int max_of(const int* widths) { return (1 << total_bits(widths)) - 1; }

// Every field at its largest value sets every bit but the trailing spare one,
// which shows that the fields fill the 303 or 399 bits exactly.
TEST(IlbcPackingTest, FieldsFillThePayloadExactly)
{
    for (const bool mode30 : {false, true}) {
        const auto& bits = ilbc::bit_allocation(mode30);
        const auto& info = ilbc::mode_info(mode30);
        FrameParameters p;
        for (int i = 0; i < 3 * info.lsfSets; ++i)
            p.lsf[i] = max_of(bits.lsf[i]);
        p.start = max_of(bits.start);
        p.stateFirst = 1;
        p.scaleIndex = max_of(bits.scale);
        p.state.fill(7);
        for (int s = 0; s < ilbc::kStages; ++s) {
            p.extraIndex[s] = max_of(bits.extraIndex[s]);
            p.extraGain[s] = max_of(bits.extraGain[s]);
            for (int b = 0; b < info.codedSubBlocks; ++b) {
                p.index[b][s] = 255;  // the 7-bit short indices top out at 255 too
                p.gain[b][s] = max_of(bits.gain[b][s]);
            }
        }
        std::vector<uint8_t> bytes(info.bytes);
        ilbc::pack_frame(p, mode30, bytes.data());
        for (int i = 0; i + 1 < info.bytes; ++i)
            ASSERT_EQ(bytes[i], 0xFF) << "mode30 " << mode30 << " byte " << i;
        EXPECT_EQ(bytes.back(), 0xFE) << "mode30 " << mode30;
    }
}

// Known positions: the first LSF index opens the frame, and the classes carry
// the most significant bits first (a state level's top bit goes in class 1).
TEST(IlbcPackingTest, KnownBitPositions)
{
    struct Case {
        const char* name;
        bool mode30;
        void (*set)(FrameParameters&);
        int byte;
        uint8_t value;
    };
    const Case cases[] = {
        {"first LSF index", false, [](FrameParameters& p) { p.lsf[0] = 0x2A; }, 0, 0xA8},
        {"second LSF index", false, [](FrameParameters& p) { p.lsf[1] = 0x7F; }, 0, 0x03},
        // 20 LSF bits, then 2 start bits: start = 3 sets bits 20 and 21.
        {"start", false, [](FrameParameters& p) { p.start = 3; }, 2, 0x0C},
        // then state-first (bit 22) and six scale bits (23..28).
        {"state first", false, [](FrameParameters& p) { p.stateFirst = 1; }, 2, 0x02},
        {"scale top bit", false, [](FrameParameters& p) { p.scaleIndex = 0x20; }, 2, 0x01},
        // 30 ms: 40 LSF bits, 3 start bits (40..42), state-first (43), scale (44..49);
        // class 0 of the extension index (4 bits) follows at bit 50.
        {"extension index class 0", true, [](FrameParameters& p) { p.extraIndex[0] = 0x40; }, 6, 0x20},
    };
    for (const Case& c : cases) {
        FrameParameters p;
        p.start = 0;
        c.set(p);
        std::vector<uint8_t> bytes(ilbc::mode_info(c.mode30).bytes);
        ilbc::pack_frame(p, c.mode30, bytes.data());
        EXPECT_EQ(bytes[c.byte], c.value) << c.name;
    }
}

TEST(IlbcPackingTest, RandomFramesRoundTrip)
{
    std::mt19937 random(38);
    for (const bool mode30 : {false, true}) {
        const auto& bits = ilbc::bit_allocation(mode30);
        const auto& info = ilbc::mode_info(mode30);
        const int extensionSize = ilbc::codebook_size(ilbc::kStateCbMemory, ilbc::kStateLength - info.stateShortLength);
        for (int round = 0; round < 200; ++round) {
            const auto pick = [&](int upper) { return static_cast<int>(random() % static_cast<unsigned>(upper + 1)); };
            FrameParameters p;
            for (int i = 0; i < 3 * info.lsfSets; ++i)
                p.lsf[i] = pick(max_of(bits.lsf[i]));
            p.start = 1 + pick(info.subBlocks - 2);
            p.stateFirst = pick(1);
            p.scaleIndex = pick(63);
            for (int i = 0; i < info.stateShortLength; ++i)
                p.state[i] = pick(7);
            for (int s = 0; s < ilbc::kStages; ++s) {
                p.extraIndex[s] = pick(extensionSize - 1);
                p.extraGain[s] = pick(max_of(bits.extraGain[s]));
                for (int b = 0; b < info.codedSubBlocks; ++b) {
                    int index = pick(255);
                    if (b == 0 && s > 0)
                        while (!ilbc::is_short_index(index))
                            index = pick(255);
                    p.index[b][s] = index;
                    p.gain[b][s] = pick(max_of(bits.gain[b][s]));
                }
            }
            std::vector<uint8_t> bytes(info.bytes);
            ilbc::pack_frame(p, mode30, bytes.data());
            FrameParameters back;
            ASSERT_TRUE(ilbc::unpack_frame(bytes.data(), mode30, back));
            EXPECT_EQ(back.lsf, p.lsf);
            EXPECT_EQ(back.start, p.start);
            EXPECT_EQ(back.stateFirst, p.stateFirst);
            EXPECT_EQ(back.scaleIndex, p.scaleIndex);
            EXPECT_EQ(back.state, p.state);
            EXPECT_EQ(back.extraIndex, p.extraIndex);
            EXPECT_EQ(back.extraGain, p.extraGain);
            EXPECT_EQ(back.index, p.index);
            EXPECT_EQ(back.gain, p.gain);
        }
    }
}

}  // namespace
