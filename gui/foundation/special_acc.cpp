// The online-service account.
#include "foundation/special_acc.h"

#include "foundation/account_context.h"
#include "foundation/contact_server.h"
#include "foundation/privacy_rules.h"
#include "foundation/profile.h"
#include "foundation/property_exchange.h"
#include "foundation/service_domain.h"

void CSpecialAcc::Exchange(CPropertyBag& bag, bool save)
{
    CAccount::Exchange(bag, save);
    if (save)
        return;
    ExchangeString(country, bag, "country", save, "");
    ExchangeString(xcapContact, bag, "xcap_contact", save, "");
    ExchangeString(xcapPresence, bag, "xcap_presence", save, "");
}

bool CSpecialAcc::DownloadContacts(CContacts& contacts)
{
    return IsConfigured() && StartContactListDownload(contacts, xcapContact, GetUserName(), GetPassword());
}

bool CSpecialAcc::UploadContacts(CContacts& contacts)
{
    return IsConfigured() && StartContactListUpload(contacts, xcapContact, GetUserName(), GetPassword());
}

bool CSpecialAcc::UpdateContact(CPerson& person)
{
    return IsConfigured() && StartContactUpdate(person, xcapContact, GetUserName(), GetPassword());
}

bool CSpecialAcc::RemoveContact(CPerson& person)
{
    return IsConfigured() && StartContactRemoval(person, xcapContact, GetUserName(), GetPassword());
}

bool CSpecialAcc::DownloadPrivacyRules(CPrivacyRules& rules)
{
    return IsConfigured() && StartPrivacyRulesDownload(rules, xcapPresence, GetUserName(), GetPassword());
}

bool CSpecialAcc::UploadPrivacyRules(CPrivacyRules& rules)
{
    return IsConfigured() && ::UploadPrivacyRules(rules, xcapPresence, GetUserName(), GetPassword());
}

bool CSpecialAcc::UploadProfile(CProfile& profile)
{
    return IsConfigured() && StartProfileUpload(profile, GetServiceRequestUrl(), GetUserName(), GetPassword());
}

bool CSpecialAcc::PublishStatus(long status)
{
    if (!IsConfigured())
        return false;
    CAccount::PublishStatus(status);
    return true;
}

bool CSpecialAcc::Unregister()
{
    if (!IsConfigured())
        return false;
    CAccount::Unregister();
    return true;
}

bool CSpecialAcc::Register()
{
    if (!IsConfigured())
        return false;
    IAccountContext* context = GetAccountContext();
    Create(context ? context->MakeUserHandler(*this) : new IUserHandler, true);
    // Create registers by itself only when the account says so.
    if (!GetRegisterOnStartup())
        CAccount::Register();
    return true;
}
