// Skin coordinates and their scale.
#include "skin/coord.h"

#include "skin/skin_attributes.h"

#include <algorithm>
#include <limits>

namespace {

long g_horizontalScale = kUnscaled;
long g_verticalScale = kUnscaled;

int64_t Read(CPropertyBag* node, const char* name, bool percentage, long scale)
{
    const int64_t value = ReadSkinLong(node, name);
    if (percentage)
        return ClampToInt(value);
    int64_t product = 0;
    // A product past 64 bits is far past int after the division as well.
    if (__builtin_mul_overflow(value, static_cast<int64_t>(scale), &product))
        return (value < 0) != (scale < 0) ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    // Truncating toward zero, so a negative margin shrinks like a positive one grows.
    return ClampToInt(product / kUnscaled);
}

}  // namespace

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void SetCoordinateScale(long horizontal, long vertical)
{
    g_horizontalScale = horizontal;
    g_verticalScale = vertical;
}

long GetHorizontalScale()
{
    return g_horizontalScale;
}

long GetVerticalScale()
{
    return g_verticalScale;
}

CCoord::CCoord(CPropertyBag* node, bool percentage)
    : top(Read(node, "top", percentage, g_verticalScale)),
      left(Read(node, "left", percentage, g_horizontalScale)),
      width(Read(node, "width", percentage, g_horizontalScale)),
      height(Read(node, "height", percentage, g_verticalScale)),
      right(Read(node, "right", percentage, g_horizontalScale)),
      bottom(Read(node, "bottom", percentage, g_verticalScale))
{
}
