// What the provider-list download asks of the account wizard, which implements it.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

class CxmlDocument;

// The wizard's panels after the download.
inline constexpr const char* kPanelProviderList = "Panel.List";
inline constexpr const char* kPanelNoProviders = "Panel.None";

// GUI thread. The object is the window itself (or lives exactly as long).
class IAccountWizard {
public:
    virtual ~IAccountWizard() = default;
    virtual wxWindow* GetWindow() = 0;
    // Empties the template list, reads the "account" elements when the root
    // is exactly "accounts", and shows the list with the wizard's filter.
    virtual void LoadProviders(CxmlDocument& document) = 0;
    // Makes the named panel current; `force` skips validating the current one.
    virtual void ShowPanel(const wxString& panel, bool force) = 0;
};
