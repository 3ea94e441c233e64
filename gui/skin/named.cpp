// A skin object with a name.
#include "skin/named.h"

#include "foundation/text_utils.h"
#include "skin/skin_attributes.h"

// Takes an object's name from its node and gives the ordering that lets sorted lists ignore case.
CNamed::CNamed(CSkin* skin, CPropertyBag* node)
    : m_skin(skin), m_name(ReadSkinString(node, "name"))
{
}

bool NoCaseLess::operator()(const wxString& a, const wxString& b) const
{
    return CompareNoCase(a.wc_str(), b.wc_str()) < 0;
}
