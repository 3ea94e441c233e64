// The base URLs of provisioning, tried in document order.
#pragma once

#include "foundation/property_array.h"
#include "web/provision_url.h"

// GUI thread.
class CProvisionURLs : public TPropertyArray<CProvisionURL> {
public:
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "base_url", save); }
};
