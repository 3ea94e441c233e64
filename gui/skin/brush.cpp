// The Brush visual.
#include "skin/brush.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "skin/skin.h"
#include "skin/skin_attributes.h"

CBrush::CBrush(CSkin* skin, CPropertyBag* node) : CErase(skin, node)
{
    wxImage image;
    if (CSkin::LoadImage(ReadSkinString(node, "file"), image))
        m_brush = wxBrush(wxBitmap(image));
}
