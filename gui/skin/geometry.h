// Geometry helpers of skin drawing.
#pragma once

#include <wx/gdicmn.h>

// `size` scaled, keeping its aspect ratio, so that it fits `bound` (it may
// grow or shrink); a size with a zero side is left as it is. Pure.
void ScaleToFit(wxSize& size, const wxSize& bound);
