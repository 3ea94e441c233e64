// The Print text visual.
#include "skin/print.h"

#include <wx/dc.h>
#include <wx/window.h>

#include "skin/coord.h"
#include "skin/drawing.h"
#include "skin/geometry.h"
#include "skin/skin_attributes.h"

// Draws a label inside margins, with a frame if a border colour is given, and lends its font and
// colour to native controls. The constructor reads one margin per axis, on the side the alignment
// picks, and Inner repeats the same alignment tests to cut that side off. Draw frames the full
// rectangle but passes only the inner one to the label.
CPrint::CPrint(CSkin* skin, CPropertyBag* node) : CLabel(skin, node), m_border(ReadSkinColour(node, "border"))
{
    m_verticalMargin = ReadSkinLong(node, (m_align & kAlignBottom) ? "bottom" : "top");
    m_horizontalMargin = ReadSkinLong(node, (m_align & kAlignRight) ? "right" : "left");
    // Scales are in thousandths and fractions are dropped: a margin of 5 at scale 1250 gives 6.
    m_horizontalMargin = m_horizontalMargin * GetHorizontalScale() / 1000;
    m_verticalMargin = m_verticalMargin * GetVerticalScale() / 1000;
}

wxRect CPrint::Inner(const wxRect& rect) const
{
    wxRect inner = rect;
    // A top margin of 4 turns y 10, height 20 into y 14, height 16; a bottom margin changes only
    // the height.
    if (m_verticalMargin < inner.height) {
        if (!(m_align & kAlignBottom))
            inner.y += static_cast<int>(m_verticalMargin);
        inner.height -= static_cast<int>(m_verticalMargin);
    }
    if (m_horizontalMargin < inner.width) {
        if (!(m_align & kAlignRight))
            inner.x += static_cast<int>(m_horizontalMargin);
        inner.width -= static_cast<int>(m_horizontalMargin);
    }
    return inner;
}

void CPrint::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags)
{
    if (m_border.IsOk()) {
        SetTextStyle(dc, m_font, m_colour);
        FrameRectangle(dc, rect, m_border, 1, wxPENSTYLE_SOLID, 0);
    }
    CLabel::Draw(dc, Inner(rect), text, flags);
}

void CPrint::ApplyTo(wxWindow* control)
{
    if (!control)
        return;
    if (m_font.IsOk())
        control->SetFont(m_font);
    if (m_colour.IsOk())
        control->SetForegroundColour(m_colour);
}
