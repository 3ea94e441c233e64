// Drawing primitives of the skin.
#include "skin/drawing.h"

#include <wx/dc.h>
#include <wx/graphics.h>

#include <algorithm>
#include <vector>

#include "skin/geometry.h"
#include "skin/text_extents.h"
#include "skin/text_layouts.h"

namespace {

const wxString kEllipsis = "...";

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(wxUniChar c)
{
    return c == '\n' || c == '\r';
}

// One run placed by the word wrap: a word, or the space before one.
struct PlacedRun {
    wxString text;
    int x;
    int line;
    bool space;
};

// The layout of DrawTextWrapped in the dc's current font: runs by line and position, and the block's size.
wxSize LayOutWrapped(wxDC& dc, const wxFont& font, const wxString& text, int width, std::vector<PlacedRun>& runs)
{
    const wxSize space = CTextExtents::Measure(dc, font, " ");
    const wxCoord spaceWidth = space.x, lineHeight = space.y;
    int line = 0;
    int x = 0;
    int widest = 0;
    size_t i = 0;
    const size_t n = text.length();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };
    while (i < n) {
        skipBlanks();
        while (i < n && IsLineBreak(text[i])) {
            wxUniChar first = text[i++];
            // CR LF or LF CR is one break; two equal characters are two.
            if (i < n && IsLineBreak(text[i]) && text[i] != first)
                ++i;
            ++line;
            x = 0;
        }
        skipBlanks();
        size_t start = i;
        while (i < n && !IsBlank(text[i]) && !IsLineBreak(text[i]))
            ++i;
        wxString word = text.Mid(start, i - start);
        wxCoord wordWidth = word.empty() ? 0 : CTextExtents::Measure(dc, font, word).x;
        // At the start of a line too: a word wider than the rectangle leaves its line empty.
        if (x + wordWidth + spaceWidth >= width) {
            ++line;
            x = 0;
        }
        if (x != 0) {
            runs.push_back({" ", x, line, true});
            x += spaceWidth;
        }
        if (!word.empty())
            runs.push_back({word, x, line, false});
        x += wordWidth;
        widest = std::max(widest, x);
    }
    return wxSize(widest, (line + 1) * lineHeight);
}

// One line at (x, y) in the dc's font and text colour. A graphics context's
// dc measures every text it drew, for a bounding box the skin never reads, so
// a plain left-to-right copy goes straight to the context, with the text laid
// out at an earlier paint where it can (the context lays it out anew each time).
void DrawLine(wxDC& dc, const wxString& text, int x, int y)
{
    wxGraphicsContext* context = dc.GetGraphicsContext();
    if (context && !text.empty() && text.find('\n') == wxString::npos && dc.GetLogicalFunction() == wxCOPY &&
        dc.GetBackgroundMode() == wxBRUSHSTYLE_TRANSPARENT && dc.GetLayoutDirection() != wxLayout_RightToLeft) {
        if (!CTextLayouts::Draw(dc, text, x, y))
            context->DrawText(text, x, y);
    } else {
        dc.DrawText(text, x, y);
    }
}

}  // namespace

void SetTextStyle(wxDC& dc, const wxFont& font, const wxColour& colour)
{
    // A graphics context makes its font anew at each call, even for the font it has.
    if (!dc.GetFont().IsSameAs(font))
        dc.SetFont(font);
    if (colour.IsOk() && dc.GetTextForeground() != colour)
        dc.SetTextForeground(colour);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

void DrawTextEffects(wxDC& dc, const wxPoint& point, const wxString& text, const wxFont& font,
                     const wxColour& colour, const wxColour& shadow, const wxColour& outline)
{
    const int x = point.x;
    const int y = point.y;
    if (shadow.IsOk()) {
        SetTextStyle(dc, font, shadow);
        DrawLine(dc, text, x + 1, y + 1);
    }
    if (outline.IsOk()) {
        SetTextStyle(dc, font, outline);
        static constexpr int kAround[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
        for (const auto& offset : kAround)
            DrawLine(dc, text, x + offset[0], y + offset[1]);
    }
    SetTextStyle(dc, font, colour);
    DrawLine(dc, text, x, y);
}

void DrawTextEllipsized(wxDC& dc, const wxRect& rect, const wxString& text, const wxFont& font,
                        const wxColour& colour, const wxColour& shadow, const wxColour& outline, uint64_t align)
{
    SetTextStyle(dc, font, colour);
    wxString shown = text;
    wxSize size = CTextExtents::Measure(dc, font, shown);
    if (size.x > rect.width) {
        do {
            shown.RemoveLast();
        } while (!shown.empty() && CTextExtents::Measure(dc, font, shown + kEllipsis).x >= rect.width);
        shown += kEllipsis;
        size = CTextExtents::Measure(dc, font, shown);
    }
    wxRect box = rect;
    AlignRect(box, size, align);
    DrawTextEffects(dc, box.GetTopLeft(), shown, font, colour, shadow, outline);
}

void DrawTextWrapped(wxDC& dc, const wxRect& rect, const wxString& text, const wxFont& font,
                     const wxColour& colour, const wxColour& shadow, const wxColour& outline, uint64_t align)
{
    SetTextStyle(dc, font, colour);
    std::vector<PlacedRun> runs;
    wxSize block = LayOutWrapped(dc, font, text, rect.width, runs);
    const wxCoord lineHeight = CTextExtents::Measure(dc, font, " ").y;
    wxRect box = rect;
    AlignRect(box, block, align);
    for (const PlacedRun& run : runs) {
        wxPoint at(box.x + run.x, box.y + run.line * lineHeight);
        if (run.space) {
            // Plain: an underlined font still joins the words of a line.
            SetTextStyle(dc, font, colour);
            DrawLine(dc, run.text, at.x, at.y);
        } else {
            DrawTextEffects(dc, at, run.text, font, colour, shadow, outline);
        }
    }
}

void DrawFilledRectangle(wxDC& dc, const wxRect& rect, const wxPen& pen, const wxBrush& brush, int64_t radius)
{
    dc.SetPen(pen);
    dc.SetBrush(brush);
    if (radius != 0)
        dc.DrawRoundedRectangle(rect, static_cast<double>(radius));
    else
        dc.DrawRectangle(rect);
    dc.SetBrush(wxNullBrush);
    dc.SetPen(wxNullPen);
}

void FillRectangle(wxDC& dc, const wxRect& rect, const wxBrush& brush, int64_t radius)
{
    DrawFilledRectangle(dc, rect, wxPen(*wxBLACK, 1, wxPENSTYLE_TRANSPARENT), brush, radius);
}

void FrameRectangle(wxDC& dc, const wxRect& rect, const wxPen& pen, int64_t radius)
{
    DrawFilledRectangle(dc, rect, pen, wxBrush(*wxBLACK, wxBRUSHSTYLE_TRANSPARENT), radius);
}

void FrameRectangle(wxDC& dc, const wxRect& rect, const wxColour& colour, int width, wxPenStyle style, int64_t radius)
{
    FrameRectangle(dc, rect, wxPen(colour, width, style), radius);
}

void DrawBitmapAt(wxDC& dc, const wxRect& rect, const wxBitmap& bitmap)
{
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, rect.x, rect.y, false);
}

void TileBitmap(wxDC& dc, const wxRect& rect, const wxBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
        return;
    const int bw = bitmap.GetWidth();
    const int bh = bitmap.GetHeight();
    const int right = rect.x + rect.width;
    const int bottom = rect.y + rect.height;
    const bool masked = bitmap.GetMask() != nullptr;
    for (int y = rect.y; y < bottom; y += bh) {
        for (int x = rect.x; x < right; x += bw) {
            int w = x + bw < right ? bw : right - x;
            int h = y + bh < bottom ? bh : bottom - y;
            if (w == bw && h == bh)
                dc.DrawBitmap(bitmap, x, y, masked);
            else
                dc.DrawBitmap(bitmap.GetSubBitmap(wxRect(0, 0, w, h)), x, y, masked);
        }
    }
}

void SetClipRect(wxDC& dc, const wxRect& rect)
{
    dc.SetClippingRegion(rect);
}
