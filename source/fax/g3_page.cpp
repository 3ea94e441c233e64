// One received page: its T.4 coded octets and what its resolution makes of it.
#include "fax/g3_page.h"

namespace {

struct Geometry {
    int width;
    int nominalRows;
    float horizontal;
    float vertical;
};

// By resolution code: an A4 page at the resolution the DCS selected.
constexpr Geometry kGeometry[11] = {
    {1728, 1143, 200.0f, 100.0f},   {1728, 1143, 200.0f, 100.0f},   {1728, 2286, 200.0f, 200.0f},
    {1728, 4572, 200.0f, 400.0f},   {2592, 3429, 300.0f, 300.0f},   {3456, 4572, 400.0f, 400.0f},
    {5184, 6858, 600.0f, 600.0f},   {10368, 13716, 1200.0f, 1200.0f}, {2592, 6858, 300.0f, 600.0f},
    {3456, 9144, 400.0f, 800.0f},   {5184, 13716, 600.0f, 1200.0f},
};

}  // namespace

const char* const G3Page::T30_Res_Names[11] = {
    "UNKNOWN", "R15_0", "R15_1", "R41_1", "R42_1", "R43_1", "R105_1", "R106_1", "R107_1", "R108_1", "R109_1",
};

namespace {

int CodeOf(t30_resolution resolution)
{
    int code = static_cast<int>(resolution);
    return code < 0 || code > T30_RESOLUTION_LAST ? 0 : code;
}

}  // namespace

G3Page::G3Page(int twoDimensional, t30_resolution resolution, int pageIndex)
    : twoDimensional(twoDimensional), resolution(resolution), pageIndex(pageIndex)
{
    const Geometry& g = kGeometry[CodeOf(resolution)];
    width = g.width;
    nominalRows = g.nominalRows;
    horizontalResolution = g.horizontal;
    verticalResolution = g.vertical;
    data.reserve(kReservedOctets);
}

const char* G3Page::ResolutionName() const
{
    return T30_Res_Names[CodeOf(resolution)];
}
