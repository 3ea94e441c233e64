// The wizard base: one skinned dialog whose skin holds every screen, moved between panels and pages.
#pragma once

#include "skin/element_ref.h"
#include "skin/skinned_dlg.h"

// The commands the derived wizards route to the base's handlers.
enum WizardCommand : int {
    kCommandWizardTab = 1181,     // "Wizard.Tab": OnPageButton
    kCommandWizardBack = 1182,    // "Wizard.Back": OnJumpToPanel
    kCommandWizardNext = 1183,    // "Wizard.Next", "Wizard.Link": OnGoToPanel
    kCommandSpecialCheck = 1217,  // "Special.Check": OnToggleCheck
    kCommandSpecialRadio = 1218,  // "Special.Radio": CheckRadioGroup
};

// GUI thread only. The current page and panel point into the dialog's own tree
// (not owned). The root's "extra" names the first screen; a page's "extra"
// names its panel. Moves that are not forced ask Validate first. Has no
// bindings of its own: each wizard binds the handlers it uses.
class CWizardDlg : public CSkinnedDlg {
public:
    // Takes `skin`; shows the first screen forced, or nothing when the root names none.
    CWizardDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style);

    // An unknown name hides the current panel and leaves none current.
    void ShowPanel(const wxString& name, bool force);
    void SetPanel(CWindow* panel, bool force);
    // An unknown name unchecks the current page and shows no panel.
    void ShowPage(const wxString& name, bool force);
    void SetPage(CWindow* page, bool force);

    CWindow* GetCurrentPanel() const { return m_panel; }
    CWindow* GetCurrentPage() const { return m_page; }

    // Handlers for the derived wizards' bindings and their own handlers' last step.
    void OnPageButton(wxCommandEvent& event);
    // To the raising element's "extra", or to the event's text when code posted it.
    void OnGoToPanel(wxCommandEvent& event);
    // The same, forced.
    void OnJumpToPanel(wxCommandEvent& event);
    void OnToggleCheck(wxCommandEvent& event);
    // Checks the raising element and unchecks its siblings of the same command id only.
    void CheckRadioGroup(wxCommandEvent& event);

private:
    CWindow* Find(const wxString& name) const;
    static wxString TargetOf(const wxCommandEvent& event);

    TElement<CWindow> m_page;
    TElement<CWindow> m_panel;
};
