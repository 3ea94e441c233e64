// The iLBC frame layout.
#include "codecs/ilbc/ilbc_packing.h"

#include <cstring>

#include "codecs/ilbc/ilbc_codebook.h"

namespace ilbc {

namespace {

// Appends fields most significant bit first, without byte alignment: put(5, 3) on a fresh buffer
// makes the first byte 0xA0.
class BitWriter {
public:
    // Clearing first is required because put only ORs in the one bits.
    BitWriter(uint8_t* out, int size) : m_out(out), m_size(size) { std::memset(out, 0, size); }
    void put(int value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b) {
            // Bits past the end are dropped while the position still advances.
            if (m_position / 8 < m_size && ((value >> b) & 1))
                m_out[m_position / 8] |= static_cast<uint8_t>(0x80 >> (m_position % 8));
            ++m_position;
        }
    }

private:
    uint8_t* m_out;
    int m_size;
    int m_position = 0;
};

// Mirror of BitWriter: takes bits in the same order, and reads past the end as zeros instead of
// touching memory there.
class BitReader {
public:
    BitReader(const uint8_t* in, int size) : m_in(in), m_size(size) {}
    int get(int bits)
    {
        int value = 0;
        for (int b = 0; b < bits; ++b) {
            int bit = 0;
            if (m_position / 8 < m_size)
                bit = (m_in[m_position / 8] >> (7 - m_position % 8)) & 1;
            value = (value << 1) | bit;
            ++m_position;
        }
        return value;
    }

private:
    const uint8_t* m_in;
    int m_size;
    int m_position = 0;
};

// The part of `value` that class `cls` carries: classes hold the bits from the
// most significant down, in the widths of `widths`.
int class_part(int value, const int* widths, int cls)
{
    // Counts the bits that later classes carry, which are shifted away. With widths {2, 1, 3} the
    // value 45 (101101) splits into 2, 1 and 5.
    int below = 0;
    for (int c = cls + 1; c < 3; ++c)
        below += widths[c];
    return (value >> below) & ((1 << widths[cls]) - 1);
}

// Visits every field of the frame in payload order with its class widths.
template <typename Visit>
void for_each_field(const BitAllocation& bits, const ModeInfo& info, FrameParameters& p, Visit visit)
{
    // Each class is a full pass over all fields, so the class 0 bits of the whole frame come
    // first. Packing and unpacking both rely on this visiting order; changing it changes the
    // payload format.
    for (int cls = 0; cls < 3; ++cls) {
        for (int i = 0; i < 3 * info.lsfSets; ++i)
            visit(p.lsf[i], bits.lsf[i], cls);
        visit(p.start, bits.start, cls);
        visit(p.stateFirst, bits.stateFirst, cls);
        visit(p.scaleIndex, bits.scale, cls);
        for (int i = 0; i < info.stateShortLength; ++i)
            visit(p.state[i], bits.state, cls);
        for (int s = 0; s < kStages; ++s)
            visit(p.extraIndex[s], bits.extraIndex[s], cls);
        for (int s = 0; s < kStages; ++s)
            visit(p.extraGain[s], bits.extraGain[s], cls);
        // All indices go before all gains within a class, so the two loops cannot be merged.
        for (int b = 0; b < info.codedSubBlocks; ++b)
            for (int s = 0; s < kStages; ++s)
                visit(p.index[b][s], bits.index[b][s], cls);
        for (int b = 0; b < info.codedSubBlocks; ++b)
            for (int s = 0; s < kStages; ++s)
                visit(p.gain[b][s], bits.gain[b][s], cls);
    }
}

}  // namespace

void pack_frame(const FrameParameters& params, bool mode30, uint8_t* out)
{
    const ModeInfo& info = mode_info(mode30);
    // Works on a copy, so the caller's parameters keep their full indices.
    FrameParameters p = params;
    // Later stages of the first coded sub-block travel as short indices.
    for (int s = 1; s < kStages; ++s)
        p.index[0][s] = shorten_index(p.index[0][s]);
    BitWriter writer(out, info.bytes);
    for_each_field(bit_allocation(mode30), info, p, [&](int& value, const int* widths, int cls) {
        if (widths[cls] > 0)
            writer.put(class_part(value, widths, cls), widths[cls]);
    });
    writer.put(0, 1);  // spare bit: an encoder always sends 0
}

bool unpack_frame(const uint8_t* in, bool mode30, FrameParameters& p)
{
    const ModeInfo& info = mode_info(mode30);
    // Fields are built by shifting bits in, so each must begin at zero. `start` defaults to 1 and
    // needs its own reset.
    p = FrameParameters{};
    p.start = 0;
    BitReader reader(in, info.bytes);
    for_each_field(bit_allocation(mode30), info, p, [&](int& value, const int* widths, int cls) {
        // Each class appends its bits below those already read. With widths {2, 1, 3}, the parts
        // 2, 1 and 5 give 2, then 5, then 45.
        if (widths[cls] > 0)
            value = (value << widths[cls]) | reader.get(widths[cls]);
    });
    const int spare = reader.get(1);
    // Only possible after the walk, since an index may be spread over several classes and is
    // incomplete until the last one.
    for (int s = 1; s < kStages; ++s)
        p.index[0][s] = expand_short_index(p.index[0][s]);
    // Short states leave the top of the 7-bit extension index range without a vector.
    const int extensionSize = codebook_size(kStateCbMemory, kStateLength - info.stateShortLength);
    // `p` is already filled when false is returned, so callers must go by the result and not by
    // its contents.
    for (int s = 0; s < kStages; ++s)
        if (p.extraIndex[s] >= extensionSize)
            return false;
    // The pair needs sub-blocks start - 1 and start, so 4 sub-blocks allow 1 to 3. A start of 0
    // would place the pair 40 samples before the frame.
    return spare == 0 && p.start >= 1 && p.start <= info.subBlocks - 1;
}

}  // namespace ilbc
