// Skin coordinates and their scale.
#include "skin/coord.h"

#include "skin/skin_attributes.h"

namespace {

long g_horizontalScale = kUnscaled;
long g_verticalScale = kUnscaled;

int64_t Read(CPropertyBag* node, const char* name, bool percentage, long scale)
{
    int64_t value = ReadSkinLong(node, name);
    // Truncating toward zero, so a negative margin shrinks like a positive one grows.
    return percentage ? value : value * scale / kUnscaled;
}

}  // namespace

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
