// The countries the account service delivers at sign-in and sign-up.
#pragma once

#include "foundation/country.h"
#include "foundation/property_array.h"

// GUI thread; owned by the phone model and replaced by every reply that carries countries.
class CCountries : public TPropertyArray<CCountry> {
public:
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "country", save); }
};
