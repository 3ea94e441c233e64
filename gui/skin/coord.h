// The six written coordinates of a skin element and the process-wide scale they are read with.
#pragma once

#include <cstdint>

#include "skin/object.h"

class CPropertyBag;

// Thousandths: 1000 draws the skin at its written size.
inline constexpr long kUnscaled = 1000;

// The scales in thousandths by axis. The phone model sets both to the general
// option "scale" before any skin is loaded. GUI thread; not locked.
void SetCoordinateScale(long horizontal, long vertical);
long GetHorizontalScale();
long GetVerticalScale();

// `value` held within the range of int: what a window's rectangle can take,
// so that laying out cannot overflow whatever a description writes.
int ClampToInt(int64_t value);

// A plain value; the owning element's thread.
class CCoord : public CObject {
public:
    CCoord() = default;
    // Reads top, left, width, height, right and bottom (integers, 0 when
    // absent). Pixel values are multiplied by the scale of their axis and
    // divided by 1000; percentage values (thousandths of the parent) are kept.
    // Either is held within the range of int.
    CCoord(CPropertyBag* node, bool percentage);

    int64_t top = 0;
    int64_t left = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};
