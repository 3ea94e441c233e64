// The resolution of a received page as the sender's DCS announced it, named
// after the DCS bit that selects it. The codes are stored with received pages.
#pragma once

enum class t30_resolution : int {
    UNKNOWN = 0,  // no DCS yet
    R15_0 = 1,    // standard: 3.85 lines/mm
    R15_1 = 2,    // fine: 7.7 lines/mm
    R41_1 = 3,
    R42_1 = 4,
    R43_1 = 5,
    R105_1 = 6,
    R106_1 = 7,
    R107_1 = 8,
    R108_1 = 9,
    R109_1 = 10,
};

// Codes above this are read as UNKNOWN.
constexpr int T30_RESOLUTION_LAST = static_cast<int>(t30_resolution::R109_1);
