// Fuzz target: received page octets decoded row by row, as MH and as MR, at
// the widths the resolutions give.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fax/t4_row_decoder.h"

namespace {

constexpr int kWidths[] = {1728, 2592, 3456, 5184, 10368, 1, 8, 100};
// Rows enough for the longest page at any resolution, and then some.
constexpr int kMaxRows = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int width = kWidths[data[0] & 7];
    bool twoDimensional = (data[0] >> 3) & 1;
    T4RowDecoder decoder(data + 1, size - 1, width, twoDimensional);
    std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8) + 1, 0xA5);
    uint8_t guard = row.back();
    for (int rows = 0; rows < kMaxRows; ++rows) {
        if (decoder.Next(row.data()) == T4RowDecoder::kEnd)
            break;
        if (row.back() != guard)
            __builtin_trap();  // a row never passes its width
    }
    return 0;
}
