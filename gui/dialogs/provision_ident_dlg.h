// The provisioning login: user name, password, and the two linked "remember" and "automatic" boxes.
#pragma once

#include "dialogs/wizard_dlg.h"

class CProvisionOptions;

// GUI thread only. "Provision.Log.Automatically" is usable only while
// "Provision.Remember.UserPass" is checked; its own check is never changed.
class CProvisionIdentDlg : public CWizardDlg {
public:
    // Takes `skin`; the automatic box starts enabled as the stored remember flag says.
    CProvisionIdentDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style);

    void OnCheck(wxCommandEvent& event);

private:
    void EnableAutomatic(bool enable);
};

// The main window's provisioning login: a fresh copy of "Dialog.Provision.Ident"
// filled from `options`, shown modally; on OK the inputs and the two boxes go
// back into `options` and the answer is true. False (options untouched) when
// cancelled or when the skin has no such dialog. GUI thread.
bool AskProvisionLogin(wxWindow* parent, CProvisionOptions& options);
