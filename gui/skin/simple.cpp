// Elements with a text over a background.
#include "skin/simple.h"

#include "skin/skin_attributes.h"
#include "skin/visual.h"

// Draws an optional style visual over what CWindow paints; the constructor attaches the element to
// that visual, and without one just the CWindow painting remains.
CSimple::CSimple(CSkin* skin, CPropertyBag* node) : CWindow(skin, node), m_style(ReadSkinVisual(node, "style"))
{
    if (ReadSkinBool(node, "multiline"))
        m_flags.Set(kElementMultiline);
    if (m_style)
        m_style->Attach(this);
}

void CSimple::Paint(wxDC& dc, const wxRect& clip)
{
    CWindow::Paint(dc, clip);
    if (m_style)
        m_style->Draw(dc, GetAbsoluteRect(), m_text, m_flags.Get());
}
