// The authentication preferences of provisioning.
#include "web/provision_preference.h"

#include "foundation/property_exchange.h"

// Moves the preferences between the members and a property bag, in the direction that `save`
// gives; each call pairs a member with its key and a fallback value, and the base class's own
// exchange runs last.
void CProvisionPreference::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(useAuthentication, bag, "use_authentication", save, false);
    ExchangeBool(userInputAuthentication, bag, "user_input_authentication", save, false);
    ExchangeString(authenticationType, bag, "authentication_type", save, "");
    ExchangeString(user, bag, "user", save, "");
    ExchangeString(password, bag, "password", save, "");
    ExchangeLong(refreshRate, bag, "refresh_rate", save, 0);
    ExchangeString(addressbookUrl, bag, "addressbook_url", save, "");
    CPersistent::Exchange(bag, save);
}
