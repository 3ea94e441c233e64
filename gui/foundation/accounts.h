// The accounts of the settings, at most two.
#pragma once

#include "foundation/account.h"
#include "foundation/property_array.h"

// GUI thread.
class CAccounts : public TPropertyArray<CAccount> {
public:
    static constexpr size_t kMaximum = 2;
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "account", save, kMaximum); }
};
