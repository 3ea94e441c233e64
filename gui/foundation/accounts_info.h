// A list of account templates: the provider directory the account wizard downloads.
#pragma once

#include "foundation/account_info.h"
#include "foundation/property_array.h"

// GUI thread. Items are the elements "account".
class CAccountsInfo : public TPropertyArray<CAccountInfo> {
public:
    // The root of a provider directory.
    static constexpr const char* kRootName = "accounts";

    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "account", save); }
    // Empties the list and loads the directory; a document with another root leaves it empty.
    void LoadDirectory(CxmlDocument& document)
    {
        Clear();
        ExchangeRoot(document, kRootName, false);
    }
};
