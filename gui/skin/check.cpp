// Check visuals.
#include "skin/check.h"

#include "skin/skin_attributes.h"
#include "skin/window.h"

CCheck::CCheck(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node),
      m_checked(ReadSkinVisual(node, "checked")),
      m_unchecked(ReadSkinVisual(node, "unchecked"))
{
}

CVisual* CCheck::Choose(uint64_t flags) const
{
    return (flags & kElementChecked) ? m_checked : m_unchecked;
}

void CCheck::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags)
{
    if (CVisual* chosen = Choose(flags))
        chosen->Draw(dc, rect, text, flags & ~static_cast<uint64_t>(kElementChecked));
}
