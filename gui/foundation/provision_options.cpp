// The section "provision".
#include "foundation/provision_options.h"

#include "foundation/property_exchange.h"

void CProvisionOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(rememberUsernamePassword, bag, "remember_username_password", save, false);
    if (rememberUsernamePassword.Get()) {
        ExchangeString(username, bag, "username", save, "");
        ExchangeEncryptedString(password, bag, "password", save, "");
    }
    ExchangeBool(loginAutomatically, bag, "login_automatically", save, false);
    CPersistent::Exchange(bag, save);
}
