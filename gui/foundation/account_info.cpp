// An account template.
#include "foundation/account_info.h"

#include "foundation/property_exchange.h"

void CAccountInfo::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeEnum(tech, bag, "tech", save, kTechAny);
    ExchangeString(name, bag, "name", save, "");
    ExchangeString(host, bag, "host", save, "");
    ExchangeBool(useOutboundProxy, bag, "use_outbound_proxy", save, false);
    ExchangeString(context, bag, "context", save, "");
    ExchangeString(username, bag, "username", save, "");
    ExchangeEncryptedString(password, bag, "password", save, "");
    ExchangeString(authenticationUsername, bag, "authentication_username", save, "");
    ExchangeString(testPhone, bag, "test_phone", save, "");
    CPersistent::Exchange(bag, save);
}

bool CAccountInfo::MatchesFilter(const wxString& filter) const
{
    return filter.empty() || name.Get().Lower().Contains(filter);
}
