// An account of the settings: SIP or IAX2, at most two, each with its own STUN choice.
#pragma once

#include "bindings/control_interfaces.h"
#include "foundation/kept_section.h"
#include "foundation/settings_holders.h"
#include "foundation/stun_options.h"

// GUI thread. Exchanges the keys the settings root and the STUN section need;
// every other key of the account is kept as it was read.
class CAccount : public CKeptSection {
public:
    CAccount() : CKeptSection({"name", "register_on_startup", "default_reregistration_time", "stun"}) {}
    void Exchange(CPropertyBag& bag, bool save) override;

    // The engine account's control while it exists.
    IUserControl* GetUserControl() const { return m_control; }
    void SetUserControl(IUserControl* control) { m_control = control; }
    long Register();

    TSetting<wxString> name;
    TSetting<bool> registerOnStartup{true};
    TSetting<long> reregistrationTime{3600};
    CSTUNOptions stun;

private:
    IUserControl* m_control = nullptr;
};
