// What the invitation jobs ask of the invite dialogs, which implement it.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

class CPropertyBag;

// The wizard panels and skin elements the invitation jobs switch.
inline constexpr const char* kPanelSelectService = "Panel.Select.Service";
inline constexpr const char* kPanelInviteAll = "Panel.Invite.All";
inline constexpr const char* kPanelInviteFail = "Panel.Invite.Fail";
inline constexpr const char* kElementServiceNext = "Service.Next";
inline constexpr const char* kElementButtonClose = "Button.Close";

// An invite dialog: the invite wizard or the invite-contacts dialog. GUI
// thread. The object is the window itself (or lives exactly as long), so a
// job that finds the window alive may use the interface.
class IInviteDialog {
public:
    virtual ~IInviteDialog() = default;
    virtual wxWindow* GetWindow() = 0;
    // Makes the named panel current; without `force` the current one is validated first.
    virtual void ShowPanel(const wxString& panel, bool force) = 0;
    // Shows or hides the named element of the dialog's skin.
    virtual void SetElementVisible(const wxString& element, bool visible) = 0;
    // Whether the wizard has another service after the one being handled.
    virtual bool HasNextService() const = 0;
    // Replaces the invitation list with the bag's "contact" elements and shows their count and names.
    virtual void LoadContacts(CPropertyBag& contacts) = 0;
    // Selects every entry, ticks "Invite.Check.All" and shows the entries the filter matches (empty: all).
    virtual void CheckAll(const wxString& filter) = 0;
    // Reloads the list from the answered invitation, adds the invited
    // addresses as contacts and shows the result panel.
    virtual void ShowResult(CPropertyBag& contacts) = 0;
};
