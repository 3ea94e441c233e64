// One provisioning base URL.
#include "web/provision_url.h"

// Carries the URL as the element's own text, not as a named property.
void CProvisionURL::Exchange(CPropertyBag& bag, bool save)
{
    CPropertyNode node(bag.GetElement());
    if (save)
        node.AddText(url);
    else
        url = node.GetText();
    CPersistent::Exchange(bag, save);
}
