// List entries.
#include "skin/entry.h"

#include "skin/skin_painter.h"
#include "skin/window.h"

// Forwards a list entry's size, input and painting to its current skin window; without one the
// entry has an empty size, handles no input and draws nothing.
wxRect CEntry::GetSize() const
{
    return m_skin ? wxRect(m_skin->GetRect().GetSize()) : wxRect();
}

void CEntry::SetFlags(uint64_t set, uint64_t clear)
{
    if (m_flags.Modify(set, clear))
        OnFlagsChanged();
}

bool CEntry::OnKey(wxKeyEvent& event, wxWindow* host)
{
    return m_skin && m_skin->OnKey(event, host);
}

bool CEntry::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    return m_skin && m_skin->OnMouse(event, host);
}

void CEntry::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    if (!m_skin)
        return;
    m_skin->SetSize(rect);
    // Painting is limited to the entry's own part of the clip: a rect at y 40, 20 high, with a
    // clip from y 50 down paints only y 50 to 59.
    PaintSkinTree(dc, m_skin, clip.Intersect(rect), true);
}

bool CEntry::Contains(const CWindow* element) const
{
    return m_skin && m_skin->Contains(element);
}
