// One base URL of provisioning: a "base_url" element whose text is the URL.
#pragma once

#include "foundation/persistent.h"

// GUI thread.
class CProvisionURL : public CPersistent {
public:
    // Read: the element's first text; written: one text node.
    void Exchange(CPropertyBag& bag, bool save) override;

    wxString url;
};
