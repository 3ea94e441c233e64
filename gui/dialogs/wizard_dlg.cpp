// The wizard base.
#include "dialogs/wizard_dlg.h"

#include "skin/element_functions.h"
#include "skin/window.h"
#include "skin/window_utils.h"

// Moves a dialog through the screens of one skin tree. SetPage checks a page and passes the name
// in its extra to ShowPanel; SetPanel then swaps the visible panel and clicks the new one. The
// constructor makes the first such move, and the event handlers turn button clicks or posted
// events into later ones.
CWizardDlg::CWizardDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style)
    : CSkinnedDlg(skin, parent, id, title, style)
{
    CWindow* first = Find(GetSkin()->GetExtra());
    if (!first)
        return;  // every element keeps the visibility the skin gives it
    // An element with an extra is taken for a page, since that text names its panel; one without
    // is shown as the panel itself.
    if (!first->GetExtra().empty())
        SetPage(first, true);
    else
        SetPanel(first, true);
}

CWindow* CWizardDlg::Find(const wxString& name) const
{
    return GetSkin()->FindChild(name);
}

void CWizardDlg::ShowPanel(const wxString& name, bool force)
{
    SetPanel(Find(name), force);
}

void CWizardDlg::SetPanel(CWindow* panel, bool force)
{
    // Going to the current panel does nothing: no validation, and its command is not raised again.
    if (panel == m_panel.Get())
        return;
    if (!force && !Validate())
        return;
    SetElementVisible(this, m_panel, false);
    // Changed before the click below, so a handler of the panel's command already finds the new
    // panel as current.
    m_panel = panel;
    SetElementVisible(this, m_panel, true);
    // The panel's own command runs the derived wizard's code for it once this move has finished.
    ClickElement(this, m_panel);
    FocusFirstChild(this, true);
}

void CWizardDlg::ShowPage(const wxString& name, bool force)
{
    SetPage(Find(name), force);
}

void CWizardDlg::SetPage(CWindow* page, bool force)
{
    if (page == m_page.Get())
        return;
    if (!force && !Validate())
        return;
    SetElementChecked(this, m_page, false);
    m_page = page;
    // With no new page the move ends here, and the current panel is left as it is.
    if (!m_page)
        return;
    SetElementChecked(this, m_page, true);
    ShowPanel(m_page->GetExtra(), force);
}

wxString CWizardDlg::TargetOf(const wxCommandEvent& event)
{
    TElement<CWindow> source(event);
    return source ? source->GetExtra() : event.GetString();
}

void CWizardDlg::OnPageButton(wxCommandEvent& event)
{
    SetPage(TElement<CWindow>(event), false);
}

void CWizardDlg::OnGoToPanel(wxCommandEvent& event)
{
    ShowPanel(TargetOf(event), false);
}

void CWizardDlg::OnJumpToPanel(wxCommandEvent& event)
{
    ShowPanel(TargetOf(event), true);
}

void CWizardDlg::OnToggleCheck(wxCommandEvent& event)
{
    TElement<CWindow> source(event);
    if (source)
        SetElementChecked(this, source, !source->IsChecked());
}

void CWizardDlg::CheckRadioGroup(wxCommandEvent& event)
{
    TElement<CWindow> source(event);
    if (!source || !source->GetParent())
        return;
    // Siblings of another id are passed over, so check boxes can stand among the radio buttons of
    // one parent.
    for (CWindow* sibling = source->GetParent()->GetFirstChild(); sibling; sibling = sibling->GetNext())
        if (sibling->GetId() == source->GetId())
            SetElementChecked(this, sibling, sibling == source.Get());
}
