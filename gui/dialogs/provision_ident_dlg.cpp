// The provisioning login.
#include "dialogs/provision_ident_dlg.h"

#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/phone.h"
#include "foundation/provision_options.h"
#include "skin/element_functions.h"
#include "skin/native_ref.h"
#include "skin/skin.h"
#include "skin/window.h"

namespace {

// Asks for the provisioning login in a modal skinned dialog and hands the answers back through the
// options object. AskProvisionLogin drives it: it creates the skin, fills the inputs and boxes,
// waits for ShowModal and reads everything back while the dialog still exists. The dialog itself
// only links the two boxes. Elements are looked up by the names below, which have to match the
// skin.
const char* const kDialog = "Dialog.Provision.Ident";
const char* const kUser = "Provision.User";
const char* const kPassword = "Provision.Pass";
const char* const kRemember = "Provision.Remember.UserPass";
const char* const kAutomatic = "Provision.Log.Automatically";

bool StoredRemember()
{
    CPhone* phone = GetPhone();
    return phone && phone->GetOptions().provision.rememberUsernamePassword.Get();
}

void SetInput(wxWindow* dialog, const char* name, const wxString& value)
{
    // ChangeValue sends no text event, unlike SetValue, so filling the form does not pass for
    // typing. A skin without the input is skipped.
    if (TNative<wxTextCtrl> input(dialog, name); input)
        input->ChangeValue(value);
}

wxString GetInput(wxWindow* dialog, const char* name)
{
    TNative<wxTextCtrl> input(dialog, name);
    // A missing input reads as empty text, which an OK then stores.
    return input ? input->GetValue() : wxString();
}

}  // namespace

CProvisionIdentDlg::CProvisionIdentDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title,
                                       long style)
    : CWizardDlg(skin, parent, id, title, style)
{
    Bind(wxEVT_BUTTON, &CProvisionIdentDlg::OnCheck, this, kCommandSpecialCheck);
    EnableAutomatic(StoredRemember());
}

void CProvisionIdentDlg::EnableAutomatic(bool enable)
{
    SetNamedElementEnabled(this, GetSkin(), kAutomatic, enable);
}

void CProvisionIdentDlg::OnCheck(wxCommandEvent& event)
{
    // The base toggles the box first; the line after it has to see the new state.
    OnToggleCheck(event);
    EnableAutomatic(IsElementChecked(GetSkin(), kRemember));
}

bool AskProvisionLogin(wxWindow* parent, CProvisionOptions& options)
{
    CWindow* skin = CSkin::CreateWindow(kDialog);
    if (!skin)
        return false;
    CProvisionIdentDlg dialog(skin, parent, wxID_ANY, skin->GetText(), wxNO_BORDER | wxFRAME_SHAPED);
    // The parent need not be a top-level window, and only those carry an icon.
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(parent); top && top->GetIcon().IsOk())
        dialog.SetIcon(top->GetIcon());
    bool remember = options.rememberUsernamePassword.Get();
    if (remember) {
        SetInput(&dialog, kUser, options.username.Get());
        SetInput(&dialog, kPassword, options.password.Get());
    }
    SetNamedElementChecked(&dialog, dialog.GetSkin(), kRemember, remember);
    SetNamedElementChecked(&dialog, dialog.GetSkin(), kAutomatic, options.loginAutomatically.Get());
    if (dialog.ShowModal() != kCommandAffirmative)
        return false;
    // Name and password are written back even with the remember box unchecked; the flag stored
    // with them decides whether the next call fills them in.
    options.username = GetInput(&dialog, kUser);
    options.password = GetInput(&dialog, kPassword);
    options.rememberUsernamePassword = IsElementChecked(dialog.GetSkin(), kRemember);
    options.loginAutomatically = IsElementChecked(dialog.GetSkin(), kAutomatic);
    return true;
}
