// One received page: its T.4 coded octets and what its resolution makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fax/t30_resolution.h"

// Filled by the fax stream's thread while the page arrives, then handed to
// the received-fax writer, whose thread alone uses it from then on.
class G3Page {
public:
    // Room reserved for the coded octets: a fine text page fits.
    static constexpr size_t kReservedOctets = 131072;

    // The names of the resolution codes, in code order.
    static const char* const T30_Res_Names[11];

    // A code above the last is taken as UNKNOWN.
    G3Page(int twoDimensional, t30_resolution resolution, int pageIndex);

    // The resolution's name from T30_Res_Names ("UNKNOWN" past the last code).
    const char* ResolutionName() const;

    std::vector<uint8_t> data;  // as the receiver delivered it, first coded bit in bit 0
    int twoDimensional;         // 1 for MR, 0 for MH
    t30_resolution resolution;
    int pageIndex;              // the T.30 page number - 1
    int width;                  // pixels a row
    float horizontalResolution; // pixels per inch
    float verticalResolution;
    int nominalRows;            // rows of a full page at this resolution
};
