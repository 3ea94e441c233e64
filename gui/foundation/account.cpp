// An account of the settings.
#include "foundation/account.h"

#include "foundation/property_exchange.h"

void CAccount::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(name, bag, "name", save, "");
    ExchangeBool(registerOnStartup, bag, "register_on_startup", save, false);
    ExchangeLong(reregistrationTime, bag, "default_reregistration_time", save, 0);
    stun.ExchangeChild(bag, "stun", save);
    CKeptSection::Exchange(bag, save);
}

long CAccount::Register()
{
    return m_control ? m_control->Register(static_cast<int>(reregistrationTime.Get())) : -2;
}
