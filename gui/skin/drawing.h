// Drawing primitives with the skin's conventions: texts with effects, ellipsis
// and word wrap, filled and framed rectangles, pictures placed or repeated.
// Every call sets what it needs on the device context, and the rectangle
// helpers leave no pen or brush selected; texts are measured through the
// table of known sizes (text_extents.h). GUI thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/pen.h>
#include <wx/string.h>

#include <cstdint>

class wxDC;

// Font, text colour (an invalid colour keeps the current one) and a
// transparent text background, so text never paints a box behind it.
void SetTextStyle(wxDC& dc, const wxFont& font, const wxColour& colour);
// The text with its extent box's top-left corner at `point`; a valid shadow
// draws a copy one pixel right and down first, a valid outline copies at the
// eight neighbouring pixels.
void DrawTextEffects(wxDC& dc, const wxPoint& point, const wxString& text, const wxFont& font,
                     const wxColour& colour, const wxColour& shadow, const wxColour& outline);
// The text on one line, shortened with "..." until it is narrower than the
// rectangle (a text of which no character fits becomes "..." alone), aligned
// in the rectangle. Nothing is clipped vertically.
void DrawTextEllipsized(wxDC& dc, const wxRect& rect, const wxString& text, const wxFont& font,
                        const wxColour& colour, const wxColour& shadow, const wxColour& outline, uint64_t align);
// The text word-wrapped into lines as wide as the rectangle, the block aligned
// as a whole in it, its lines left-aligned inside the block. Words are never
// split: one wider than the rectangle starts a line of its own, one line lower.
void DrawTextWrapped(wxDC& dc, const wxRect& rect, const wxString& text, const wxFont& font,
                     const wxColour& colour, const wxColour& shadow, const wxColour& outline, uint64_t align);

// Square corners for a radius of 0.
void DrawFilledRectangle(wxDC& dc, const wxRect& rect, const wxPen& pen, const wxBrush& brush, int64_t radius);
void FillRectangle(wxDC& dc, const wxRect& rect, const wxBrush& brush, int64_t radius);
void FrameRectangle(wxDC& dc, const wxRect& rect, const wxPen& pen, int64_t radius);
void FrameRectangle(wxDC& dc, const wxRect& rect, const wxColour& colour, int width, wxPenStyle style, int64_t radius);
// At the rectangle's top-left corner, at the bitmap's own size, without its mask.
void DrawBitmapAt(wxDC& dc, const wxRect& rect, const wxBitmap& bitmap);
// The bitmap repeated over the rectangle from its top-left corner, the last
// column and row cut to what fits; with its mask when it has one.
void TileBitmap(wxDC& dc, const wxRect& rect, const wxBitmap& bitmap);
// Clips to the rectangle within any clipping already in place.
void SetClipRect(wxDC& dc, const wxRect& rect);
