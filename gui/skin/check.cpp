// Check visuals.
#include "skin/check.h"

#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "skin/skin.h"
#include "skin/window.h"

CCheck::CCheck(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node),
      m_checked(node ? CSkin::FindVisual(ReadPropertyString(*node, "checked", wxString())) : nullptr),
      m_unchecked(node ? CSkin::FindVisual(ReadPropertyString(*node, "unchecked", wxString())) : nullptr)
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
