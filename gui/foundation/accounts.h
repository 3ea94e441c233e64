// The accounts of the settings, at most two.
#pragma once

#include "foundation/account.h"
#include "foundation/property_array.h"

// GUI thread.
class CAccounts : public TPropertyArray<CAccount> {
public:
    static constexpr size_t kMaximum = 2;
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "account", save, kMaximum); }

    // Applies every account (with `force` each is made anew, changed or not);
    // an account that registers at start registers again even when it was
    // kept as it was, so that going online after offline brings it back.
    void ApplyAll(bool force);
    void UnregisterAll();
    // Publishes presence state `state` through every account.
    void PublishStatusAll(long state);
};
