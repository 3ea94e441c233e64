// The branding record read from Branding.xml in the skin pack; never written.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; owned by the phone model, loaded once. Every text is empty
// until a load, so a pack without the file leaves it empty; keys the file
// lacks take the product's own values.
class CBranding : public CPersistent {
public:
    static constexpr const char* kFileName = "Branding.xml";
    static constexpr const char* kRootName = "branding";

    // The eight keys; the base is not called.
    void Exchange(CPropertyBag& bag, bool save) override;

    TSetting<wxString> version;
    // The engine library's revision.
    TSetting<wxString> library;
    TSetting<wxString> company;
    TSetting<wxString> product;
    TSetting<wxString> contact;
    TSetting<wxString> support;
    TSetting<wxString> homePage;
    TSetting<wxString> copyright;
};
