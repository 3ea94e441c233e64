// The typed exchange functions.
#include "foundation/property_exchange.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <typeinfo>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";

// Absent keys give no text; present ones their text, empty included.
bool ReadText(CPropertyBag& bag, const wxString& name, wxString& text)
{
    // Element texts, the form of every settings file, without a variant per
    // value: a contact list of thousands is read key by key.
    if (typeid(bag) == typeid(CPropertyNode))
        return static_cast<const CPropertyNode&>(bag).ReadText(name, text);
    wxVariant value;
    if (!bag.Read(name, value, wxVariant()))
        return false;
    text = value.IsNull() ? wxString() : value.GetString();
    return true;
}

}  // namespace

bool ParseBool(const wxString& text, bool defaultValue)
{
    wxString lower = text.Lower();
    if (lower == "on" || lower == "yes" || lower == "true" || lower == "1")
        return true;
    if (lower == "off" || lower == "no" || lower == "false" || lower == "0")
        return false;
    return defaultValue;
}

long ParseLong(const wxString& text)
{
    std::string bytes = ToUtf8(text);
    return std::strtol(bytes.c_str(), nullptr, 10);
}

wxString ReadPropertyString(CPropertyBag& bag, const wxString& name, const wxString& defaultValue)
{
    wxVariant value;
    bag.Read(name, value, wxVariant(defaultValue));
    return value.IsNull() ? wxString() : value.GetString();
}

long ReadPropertyLong(CPropertyBag& bag, const wxString& name, long defaultValue)
{
    wxVariant value;
    if (!bag.Read(name, value, wxVariant(defaultValue)))
        return value.IsNull() ? 0 : defaultValue;
    return ParseLong(value.GetString());
}

bool ReadPropertyBool(CPropertyBag& bag, const wxString& name, bool defaultValue)
{
    return ParseBool(ReadPropertyString(bag, name, wxString()), defaultValue);
}

void ExchangeLong(long& member, CPropertyBag& bag, const wxString& name, bool save, long defaultValue,
                  bool skipDefault)
{
    if (save) {
        if (!(skipDefault && member == defaultValue))
            bag.Write(name, wxVariant(member));
        return;
    }
    wxString text;
    member = ReadText(bag, name, text) ? ParseLong(text) : defaultValue;
}

void ExchangeBool(bool& member, CPropertyBag& bag, const wxString& name, bool save, bool defaultValue)
{
    if (save) {
        bag.Write(name, wxVariant(member ? "1" : "0"));
        return;
    }
    wxString text;
    ReadText(bag, name, text);
    member = ParseBool(text, defaultValue);
}

void ExchangeString(wxString& member, CPropertyBag& bag, const wxString& name, bool save,
                    const wxString& defaultValue, bool skipDefault)
{
    if (save) {
        if (!(skipDefault && member == defaultValue))
            bag.Write(name, wxVariant(member));
        return;
    }
    wxString text;
    member = ReadText(bag, name, text) ? text : defaultValue;
}

void ExchangeEncryptedString(wxString& member, CPropertyBag& bag, const wxString& name, bool save,
                             const wxString& defaultValue)
{
    if (save) {
        bag.Write(name, wxVariant(EncryptPassword(member)));
        return;
    }
    wxString text;
    if (!ReadText(bag, name, text))
        text = defaultValue;
    member = DecryptPassword(text);
}

void ExchangeDate(wxDateTime& member, CPropertyBag& bag, const wxString& name, bool save,
                  const wxDateTime& reference)
{
    if (save) {
        bag.Write(name, wxVariant(member.IsValid() ? member.Format(kDateFormat) : wxString()));
        return;
    }
    wxString text;
    if (!ReadText(bag, name, text) || text.empty()) {
        member = wxDefaultDateTime;
        return;
    }
    wxDateTime parsed;
    wxString::const_iterator end;
    if (parsed.ParseFormat(text, kDateFormat, reference.IsValid() ? reference : wxDefaultDateTime, &end))
        member = parsed;
}

void ExchangeIdent(long& member, CPropertyBag& bag, const wxString& name, bool save)
{
    if (save) {
        bag.Write(name, wxVariant(member));
        return;
    }
    wxString text;
    if (ReadText(bag, name, text))
        member = ParseLong(text);
    RaiseIdent(member);
}

void ExchangeNodeText(wxString& member, CPropertyBag& bag, bool save)
{
    CPropertyNode node(bag.GetElement());
    if (save)
        node.AddText(member);
    else
        member = node.GetText(wxString());
}

void ExchangeCheck(bool& member, wxCheckBox* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetValue(member);
    else
        member = control->GetValue();
}

void ExchangeControlLong(long& member, wxScrollBar* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetThumbPosition(static_cast<int>(member));
    else
        member = control->GetThumbPosition();
}

void ExchangeComboBoxIndex(long& member, wxComboBox* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetSelection(static_cast<int>(member));
    else
        member = control->GetSelection();
}

void ExchangeControlString(wxString& member, wxComboBox* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetValue(member);
    else
        member = control->GetValue();
}

void ExchangeText(wxString& member, wxTextCtrl* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetValue(member);
    else
        member = control->GetValue();
}

void ExchangeTextLong(long& member, wxControl* control, bool put)
{
    if (!control)
        return;
    if (put)
        control->SetLabel(wxString::Format("%i", static_cast<int>(member)));
    else
        member = ParseLong(control->GetLabel());
}

void ExchangeStringValue(wxString& first, wxString& second, bool put)
{
    if (put)
        second = first;
    else
        first = second;
}
