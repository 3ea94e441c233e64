// The stored record of one person.
#include "foundation/person.h"

#include <cstdint>

#include "foundation/folders.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"

void CPerson::Exchange(CPropertyBag& bag, bool save)
{
    ExchangePerson(bag, save, false);
}

void CPerson::ExchangePerson(CPropertyBag& bag, bool save, bool plainSecrets)
{
    // Key names are wide literals (wxS): a narrow one is converted through the
    // C library's locale on every use, which was most of the time a contact
    // list of thousands took to load.
    ExchangeIdent(ident, bag, wxS("ident"), save);
    ExchangeString(phone, bag, wxS("phone"), save, phone.Get());
    ExchangeString(display, bag, wxS("display"), save, display.Get());
    ExchangeString(avatar, bag, wxS("avatar"), save, wxString());
    ExchangeString(firstName, bag, wxS("first_name"), save, wxString());
    ExchangeString(lastName, bag, wxS("last_name"), save, wxString());
    ExchangeString(middleName, bag, wxS("middle_name"), save, wxString());
    ExchangeString(country, bag, wxS("country"), save, wxString());
    ExchangeString(city, bag, wxS("city"), save, wxString());
    ExchangeString(account, bag, wxS("account"), save, wxString());
    ExchangeString(homePhone, bag, wxS("home_phone"), save, wxString());
    ExchangeString(workPhone, bag, wxS("work_phone"), save, wxString());
    ExchangeString(cellPhone, bag, wxS("cell_phone"), save, wxString());
    ExchangeString(faxNumber, bag, wxS("fax_number"), save, wxString());
    mails.ExchangeChildWithSecrets(bag, wxS("mails"), save, plainSecrets);
    socialNetworks.ExchangeChildWithSecrets(bag, wxS("social_networks"), save, plainSecrets);
    instantMessengers.ExchangeChildWithSecrets(bag, wxS("instant_messangers"), save, plainSecrets);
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
        ExchangeString(display, fields, wxS("display-name"), false, wxString());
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
