// Whether the user blocks one party and whether the user is invisible to it.
#include "foundation/privacy_rule.h"

#include "foundation/property_exchange.h"

void CPrivacyRule::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(phone, bag, "phone", save, "");
    ExchangeBool(blocked, bag, "blocked", save, false);
    ExchangeBool(invisible, bag, "invisible", save, false);
    CPersistent::Exchange(bag, save);
}
