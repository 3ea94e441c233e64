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
    ExchangeBool(flag, bag, wxS("flag"), save, false);
    ExchangeString(type, bag, wxS("service_type"), save, wxString(), kSkipDefault);
    ExchangeString(name, bag, wxS("service_name"), save, wxString(), kSkipDefault);
    ExchangeString(logo, bag, wxS("service_logo"), save, wxString(), kSkipDefault);
    ExchangeString(login, bag, wxS("service_login"), save, wxString(), kSkipDefault);
    if (plainSecret)
        ExchangeString(secret.Get(), bag, wxS("service_secret"), save, wxString(), kSkipDefault);
    else if (!(save && secret.Get().empty()))
        ExchangeEncryptedString(secret, bag, wxS("service_secret"), save, wxString());
    ExchangeLong(maxInvites, bag, wxS("max_invites"), save, 0, kSkipDefault);
    ExchangeLong(priority, bag, wxS("priority"), save, 0, kSkipDefault);
    CPersistent::Exchange(bag, save);
}

void CService::ExchangeRequest(CPropertyBag& bag, bool save)
{
    ExchangeString(type, bag, wxS("service_type"), save, wxString());
    ExchangeString(name, bag, wxS("service_name"), save, wxString());
    ExchangeString(login, bag, wxS("service_login"), save, wxString());
    ExchangeString(secret.Get(), bag, wxS("service_secret"), save, wxString());
}
