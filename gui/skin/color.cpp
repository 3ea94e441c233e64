// The Color visual.
#include "skin/color.h"

#include <wx/window.h>

#include "skin/skin_attributes.h"

CColor::CColor(CSkin* skin, CPropertyBag* node) : CErase(skin, node)
{
    m_brush = wxBrush(ReadSkinColour(node, "color"), wxBRUSHSTYLE_SOLID);
}

void CColor::ApplyTo(wxWindow* control)
{
    if (control)
        control->SetBackgroundColour(m_brush.IsOk() ? m_brush.GetColour() : wxColour());
}
