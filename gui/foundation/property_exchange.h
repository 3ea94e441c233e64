// The typed exchange functions: one call per key fixes its name, default, direction and text form.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include "foundation/property_bag.h"
#include "foundation/settings_holders.h"

class CSelectRef;
class CSliderRef;
class CWindow;
class wxCheckBox;
class wxComboBox;
class wxControl;
class wxScrollBar;
class wxTextCtrl;

// Booleans read "on", "yes", "true", "1" and "off", "no", "false", "0" in any
// case; any other text gives `defaultValue`.
bool ParseBool(const wxString& text, bool defaultValue);
// The leading decimal integer of `text` (blanks and a sign allowed); 0 when none.
long ParseLong(const wxString& text);

wxString ReadPropertyString(CPropertyBag& bag, const wxString& name, const wxString& defaultValue);
long ReadPropertyLong(CPropertyBag& bag, const wxString& name, long defaultValue);
bool ReadPropertyBool(CPropertyBag& bag, const wxString& name, bool defaultValue);

// save true writes the member, save false reads it. With skipDefault a save
// leaves the key out when the member equals the default.
void ExchangeLong(long& member, CPropertyBag& bag, const wxString& name, bool save, long defaultValue,
                  bool skipDefault = false);
void ExchangeBool(bool& member, CPropertyBag& bag, const wxString& name, bool save, bool defaultValue);
void ExchangeString(wxString& member, CPropertyBag& bag, const wxString& name, bool save,
                    const wxString& defaultValue, bool skipDefault = false);
// Stored encrypted with the settings key; a stored text that does not decrypt is the password itself.
void ExchangeEncryptedString(wxString& member, CPropertyBag& bag, const wxString& name, bool save,
                             const wxString& defaultValue);
// "%Y-%m-%d %H:%M:%S" in local time, empty for no date; a text that does not parse leaves the member.
void ExchangeDate(wxDateTime& member, CPropertyBag& bag, const wxString& name, bool save,
                  const wxDateTime& reference = wxDefaultDateTime);
// Decimal; a loaded ident raises the last ident so new ones never repeat it.
void ExchangeIdent(long& member, CPropertyBag& bag, const wxString& name, bool save);
// The wrapped element's own text.
void ExchangeNodeText(wxString& member, CPropertyBag& bag, bool save);

// Holder forms.
template <typename E>
void ExchangeEnum(TEnumSetting<E>& member, CPropertyBag& bag, const wxString& name, bool save, E defaultValue)
{
    ExchangeLong(member.Get(), bag, name, save, static_cast<long>(defaultValue));
}
inline void ExchangeLong(TSetting<long>& member, CPropertyBag& bag, const wxString& name, bool save,
                         long defaultValue, bool skipDefault = false)
{
    ExchangeLong(member.Get(), bag, name, save, defaultValue, skipDefault);
}
inline void ExchangeBool(TSetting<bool>& member, CPropertyBag& bag, const wxString& name, bool save,
                         bool defaultValue)
{
    ExchangeBool(member.Get(), bag, name, save, defaultValue);
}
inline void ExchangeString(TSetting<wxString>& member, CPropertyBag& bag, const wxString& name, bool save,
                           const wxString& defaultValue, bool skipDefault = false)
{
    ExchangeString(member.Get(), bag, name, save, defaultValue, skipDefault);
}
inline void ExchangeEncryptedString(TPasswordSetting& member, CPropertyBag& bag, const wxString& name, bool save,
                                    const wxString& defaultValue)
{
    ExchangeEncryptedString(member.Get(), bag, name, save, defaultValue);
}
inline void ExchangeIdent(TIdent& member, CPropertyBag& bag, const wxString& name, bool save)
{
    ExchangeIdent(member.Get(), bag, name, save);
}

// Dialog-data exchange with native controls: put copies the member into the
// control, otherwise the control's state into the member. A null control
// leaves both sides unchanged. GUI thread.
void ExchangeCheck(bool& member, wxCheckBox* control, bool put);
void ExchangeControlLong(long& member, wxScrollBar* control, bool put);
void ExchangeComboBoxIndex(long& member, wxComboBox* control, bool put);
void ExchangeControlString(wxString& member, wxComboBox* control, bool put);
void ExchangeText(wxString& member, wxTextCtrl* control, bool put);
void ExchangeTextLong(long& member, wxControl* control, bool put);
void ExchangeStringValue(wxString& first, wxString& second, bool put);

// The same with skin elements; a null element leaves both sides unchanged.
void ExchangeSkinCheck(bool& member, CWindow* element, bool put);
// One of a group of elements standing for the values of one member: put
// checks the element when the member equals `id` and clears it otherwise;
// take sets the member to `id` when the element is checked and leaves it otherwise.
void ExchangeSkinRadio(long& member, CWindow* element, bool put, long id);
void ExchangeSkinText(wxString& member, CWindow* element, bool put);
// A slider's value (the slider clamps it); taken as 0 without a slider.
void ExchangeSlider(long& member, CSliderRef& slider, bool put);
// The selected index of a list, selected without an event; taken as -1 when none.
void ExchangeListIndex(long& member, CSelectRef& list, bool put);
// The entry of a list with that text; taken as the selected entry's text, empty when none.
void ExchangeListText(wxString& member, CSelectRef& list, bool put);
