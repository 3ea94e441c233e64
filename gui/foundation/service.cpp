// One of a person's services.
#include "foundation/service.h"

#include "foundation/property_exchange.h"

void CService::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeKeys(bag, save, false);
}

void CService::ExchangeKeys(CPropertyBag& bag, bool save, bool plainSecret)
{
    constexpr bool kSkipDefault = true;
    ExchangeBool(flag, bag, "flag", save, false);
    ExchangeString(type, bag, "service_type", save, "", kSkipDefault);
    ExchangeString(name, bag, "service_name", save, "", kSkipDefault);
    ExchangeString(logo, bag, "service_logo", save, "", kSkipDefault);
    ExchangeString(login, bag, "service_login", save, "", kSkipDefault);
    if (plainSecret)
        ExchangeString(secret.Get(), bag, "service_secret", save, "", kSkipDefault);
    else if (!(save && secret.Get().empty()))
        ExchangeEncryptedString(secret, bag, "service_secret", save, "");
    ExchangeLong(maxInvites, bag, "max_invites", save, 0, kSkipDefault);
    ExchangeLong(priority, bag, "priority", save, 0, kSkipDefault);
    CPersistent::Exchange(bag, save);
}

void CService::ExchangeRequest(CPropertyBag& bag, bool save)
{
    ExchangeString(type, bag, "service_type", save, "");
    ExchangeString(name, bag, "service_name", save, "");
    ExchangeString(login, bag, "service_login", save, "");
    ExchangeString(secret.Get(), bag, "service_secret", save, "");
}
