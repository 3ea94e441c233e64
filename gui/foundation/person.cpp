// The stored record of one person.
#include "foundation/person.h"

#include <cstdint>
#include <mutex>

#include "foundation/folders.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"

namespace {

std::mutex g_domainLock;  // guards Domain(): jobs build entries on their workers

wxString& Domain()
{
    static wxString domain = kDefaultServiceDomain;
    return domain;
}

}  // namespace

wxString GetServiceDomain()
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    return Domain().Clone();
}

void SetServiceDomain(const wxString& domain)
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    Domain() = domain.Clone();
}

void CPerson::Exchange(CPropertyBag& bag, bool save)
{
    ExchangePerson(bag, save, false);
}

void CPerson::ExchangePerson(CPropertyBag& bag, bool save, bool plainSecrets)
{
    ExchangeIdent(ident, bag, "ident", save);
    ExchangeString(phone, bag, "phone", save, phone.Get());
    ExchangeString(display, bag, "display", save, display.Get());
    ExchangeString(avatar, bag, "avatar", save, "");
    ExchangeString(firstName, bag, "first_name", save, "");
    ExchangeString(lastName, bag, "last_name", save, "");
    ExchangeString(middleName, bag, "middle_name", save, "");
    ExchangeString(country, bag, "country", save, "");
    ExchangeString(city, bag, "city", save, "");
    ExchangeString(account, bag, "account", save, "");
    ExchangeString(homePhone, bag, "home_phone", save, "");
    ExchangeString(workPhone, bag, "work_phone", save, "");
    ExchangeString(cellPhone, bag, "cell_phone", save, "");
    ExchangeString(faxNumber, bag, "fax_number", save, "");
    mails.ExchangeChildWithSecrets(bag, "mails", save, plainSecrets);
    socialNetworks.ExchangeChildWithSecrets(bag, "social_networks", save, plainSecrets);
    instantMessengers.ExchangeChildWithSecrets(bag, "instant_messangers", save, plainSecrets);
    CPersistent::Exchange(bag, save);
}

void CPerson::ExchangeXcapEntry(CPropertyBag& bag, bool save)
{
    wxXmlNode* entry = bag.GetElement();
    if (!entry)
        return;
    CPropertyNode fields(entry);
    if (save) {
        bag.AddProperty("uri", GetIdentHex() + "@" + GetServiceDomain());
        fields.Write("display-name", wxVariant(GetDisplayName()));
    } else {
        ExchangeString(display, fields, "display-name", false, "");
    }
    CPropertyNode contact(entry, "kavrin:contact", save);
    ExchangePerson(contact, save, true);
}

wxString CPerson::GetIdentHex() const
{
    return wxString::Format("%08X", static_cast<uint32_t>(ident.Get()));
}

wxString CPerson::GetFullName() const
{
    return JoinNameParts(firstName, middleName, lastName);
}

wxString CPerson::GetDisplayName() const
{
    if (!display.Get().empty())
        return display;
    if (!firstName.Get().empty() || !middleName.Get().empty() || !lastName.Get().empty())
        return GetFullName();
    return phone;
}

wxString CPerson::GetDisplayWithPhone() const
{
    return FormatNameWithPhone(display, phone);
}

bool CPerson::Matches(const wxString& filter) const
{
    wxString wanted = filter.Lower();
    for (const wxString& text : {GetDisplayName(), phone.Get(), display.Get(), homePhone.Get(), workPhone.Get(),
                                 cellPhone.Get(), faxNumber.Get()})
        if (text.Lower().Contains(wanted))
            return true;
    return false;
}

wxString CPerson::GetHistoryFile() const
{
    return GetSettingsSubfolder("History") + "/" + GetIdentHex() + ".khf";
}
