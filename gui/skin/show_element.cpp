// Panel switching over a skin area.
#include "skin/show_element.h"

#include <wx/window.h>

#include <algorithm>

// Places host panels over a skin area, with one of them current. AddPanel records each panel with
// its parent of that moment, and Floats compares that record with the present parent. ShowPanel
// and Layout leave a panel alone while the two differ.
CShowElement::CShowElement(CWindow* root, const wxString& areaName)
    : m_area(root ? root->FindChild(areaName) : nullptr)
{
}

void CShowElement::AddPanel(wxWindow* panel)
{
    if (!m_area || !panel)
        return;
    // Both vectors grow together, and before ShowPanel, which ignores a panel it cannot find in
    // m_panels.
    m_panels.push_back(panel);
    m_hosts.push_back(panel->GetParent());
    if (!m_current)
        ShowPanel(panel);
}

void CShowElement::ShowPanel(wxWindow* panel)
{
    if (!panel || std::find(m_panels.begin(), m_panels.end(), panel) == m_panels.end())
        return;
    if (m_current && m_current != panel && !Floats(m_current))
        m_current->Hide();
    // A floating panel becomes current too, so Layout can show it once it is back.
    m_current = panel;
    if (Floats(panel))
        return;
    panel->Show(m_area.IsShown());
    panel->SetSize(m_area->GetAbsoluteRect(), wxSIZE_AUTO);
}

void CShowElement::Layout()
{
    if (!m_area)
        return;
    wxRect rect = m_area->GetAbsoluteRect();
    for (wxWindow* panel : m_panels)
        if (!Floats(panel))
            panel->SetSize(rect, wxSIZE_AUTO);
    if (m_current && !Floats(m_current))
        m_current->Show(m_area.IsShown());
}

bool CShowElement::Floats(const wxWindow* panel) const
{
    auto at = std::find(m_panels.begin(), m_panels.end(), panel);
    return at != m_panels.end() && panel->GetParent() != m_hosts[at - m_panels.begin()];
}
