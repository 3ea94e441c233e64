// Geometry helpers.
#include "skin/geometry.h"

#include <algorithm>
#include <cstdint>

void ScaleToFit(wxSize& size, const wxSize& bound)
{
    if (size.x == 0 || size.y == 0)
        return;
    // Thousandths, as 32-bit divisions; the products in 64 bits.
    int32_t a = static_cast<int32_t>(static_cast<int64_t>(bound.x) * 1000 / size.x);
    int32_t b = static_cast<int32_t>(static_cast<int64_t>(bound.y) * 1000 / size.y);
    int64_t factor = std::min(a, b);
    size.x = static_cast<int>(factor * size.x / 1000);
    size.y = static_cast<int>(factor * size.y / 1000);
}
