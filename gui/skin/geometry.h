// Rectangle arithmetic of skin drawing: aligning, fitting and cutting strips. Pure functions.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <cstdint>

class CVisual;
class CWindow;

// Alignment bits of texts and pictures (the toolkit's own values); no bit on
// an axis means left or top.
enum AlignFlag : uint64_t {
    kAlignCentreHorizontal = 0x100,
    kAlignRight = 0x200,
    kAlignBottom = 0x400,
    kAlignCentreVertical = 0x800,
};

// `rect` becomes a box of `size` placed inside it: right wins over centre,
// bottom over centre. A size larger than the rectangle gives negative
// offsets, so a centred box overflows on both sides.
void AlignRect(wxRect& rect, const wxSize& size, uint64_t flags);
// `size` scaled, keeping its aspect ratio, so that it fits `bound` (it may
// grow or shrink); a size with a zero side is left as it is.
void ScaleToFit(wxSize& size, const wxSize& bound);
// (0, 0, width, height); empty for an invalid image.
wxRect GetImageRect(const wxImage& image);
// The element's rectangle in its host's client area.
wxRect GetElementRect(const CWindow* element);
// The visual's natural rectangle; empty for none.
wxRect GetVisualRect(const CVisual* visual);

// `piece` holds the piece's natural size; it is placed along one edge of
// `area`, which loses that strip. Nothing is clamped: an area smaller than its
// pieces ends with a zero or negative size.
void TakeTopStrip(wxRect& piece, wxRect& area);
void TakeLeftStrip(wxRect& piece, wxRect& area);
void TakeRightStrip(wxRect& piece, wxRect& area);
void TakeBottomStrip(wxRect& piece, wxRect& area);
