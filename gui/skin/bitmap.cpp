// The Bitmap element.
#include "skin/bitmap.h"

#include "skin/drawing.h"
#include "skin/visual.h"

CBitmap::CBitmap(CSkin* skin, CPropertyBag* node) : CWindow(skin, node), m_frame(m_brush)
{
    m_brush = nullptr;
}

void CBitmap::Paint(wxDC& dc, const wxRect& /*clip*/)
{
    wxRect rect = GetAbsoluteRect();
    if (m_frame)
        m_frame->Draw(dc, rect, m_text, m_flags.Get());
    if (m_picture.IsOk()) {
        DrawBitmapAt(dc, rect, m_picture);
        return;
    }
    if (!m_brush)
        return;
    wxRect natural = m_brush->GetSize();
    wxRect centred(rect.x + (rect.width - natural.width) / 2, rect.y + (rect.height - natural.height) / 2,
                   natural.width, natural.height);
    m_brush->Draw(dc, centred, m_text, m_flags.Get());
}

bool CBitmap::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    CWindow::OnMouse(event, host);
    return true;
}
