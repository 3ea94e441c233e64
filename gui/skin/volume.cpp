// Level bars.
#include "skin/volume.h"

#include "skin/skin_attributes.h"
#include "skin/visual.h"

// Splits a bar's rectangle at the pixel where level / limit falls and lets one visual draw each
// part. The setters keep the level within the limit, GetFill turns the pair into pixels, and Paint
// places the parts over the brush drawn by the base class.
CVolume::CVolume(CSkin* skin, CPropertyBag* node)
    : CWindow(skin, node),
      m_levelVisual(ReadSkinVisual(node, "level")),
      m_limitVisual(ReadSkinVisual(node, "limit")),
      m_step(static_cast<uint64_t>(ReadSkinLong(node, "step")))
{
    if (m_levelVisual)
        m_levelVisual->Attach(this);
    if (m_limitVisual)
        m_limitVisual->Attach(this);
}

// The copy shares both visuals, which are not attached again, and starts without tree links.
CWindow* CVolume::Clone() const
{
    return new CVolume(*this);
}

uint64_t CVolume::SetLevel(uint64_t level)
{
    uint64_t previous = m_level;
    if (level == m_level)
        return previous;
    // With limit 1000, a level of 1200 becomes 999 while 1000 is kept. A zero limit gives 0, as
    // the subtraction would wrap.
    if (m_limit < level)
        level = m_limit == 0 ? 0 : m_limit - 1;
    m_level = level;
    return previous;
}

uint64_t CVolume::SetLimit(uint64_t limit)
{
    uint64_t previous = m_limit;
    if (limit == m_limit)
        return previous;
    m_limit = limit;
    if (m_limit < m_level)
        m_level = m_limit == 0 ? 0 : m_limit - 1;
    return previous;
}

bool CVolume::IsHorizontal() const
{
    wxRect rect = GetRect();
    return rect.height < rect.width;
}

uint64_t CVolume::GetFill() const
{
    if (m_limit == 0)
        return 0;
    wxRect rect = GetRect();
    if (!IsHorizontal())
        return static_cast<uint64_t>(rect.height) * m_level / m_limit;
    // At width 200, level 300 and limit 1000 the fill is 60 pixels; a step of 8 rounds it down to
    // 56. Vertical bars ignore the step.
    uint64_t fill = static_cast<uint64_t>(rect.width) * m_level / m_limit;
    return m_step ? fill / m_step * m_step : fill;
}

void CVolume::Paint(wxDC& dc, const wxRect& clip)
{
    CWindow::Paint(dc, clip);
    if (m_limit == 0)
        return;
    wxRect rect = GetAbsoluteRect();
    int fill = static_cast<int>(GetFill());
    uint64_t flags = GetFlags();
    wxRect filled, rest;
    if (IsHorizontal()) {
        filled = wxRect(rect.x, rect.y, fill, rect.height);
        rest = wxRect(rect.x + fill, rect.y, rect.width - fill, rect.height);
    } else {
        // Vertical bars fill from the bottom up.
        filled = wxRect(rect.x, rect.y + rect.height - fill, rect.width, fill);
        rest = wxRect(rect.x, rect.y, rect.width, rect.height - fill);
    }
    if (m_levelVisual)
        m_levelVisual->Draw(dc, filled, wxString(), flags);
    if (m_limitVisual)
        m_limitVisual->Draw(dc, rest, wxString(), flags);
}
