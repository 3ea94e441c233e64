// A skin object with a name.
#include "skin/named.h"

#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"

CNamed::CNamed(CSkin* skin, CPropertyBag* node)
    : m_skin(skin), m_name(node ? ReadPropertyString(*node, "name", wxString()) : wxString())
{
}

bool NoCaseLess::operator()(const wxString& a, const wxString& b) const
{
    return CompareNoCase(a.wc_str(), b.wc_str()) < 0;
}
