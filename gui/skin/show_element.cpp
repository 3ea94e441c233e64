// Panel switching over a skin area.
#include "skin/show_element.h"

#include <wx/window.h>

#include <algorithm>

CShowElement::CShowElement(CWindow* root, const wxString& areaName)
    : m_area(root ? root->FindChild(areaName) : nullptr)
{
}

void CShowElement::AddPanel(wxWindow* panel)
{
    if (!m_area || !panel)
        return;
    m_panels.push_back(panel);
    if (!m_current)
        ShowPanel(panel);
}

void CShowElement::ShowPanel(wxWindow* panel)
{
    if (!panel || std::find(m_panels.begin(), m_panels.end(), panel) == m_panels.end())
        return;
    if (m_current && m_current != panel)
        m_current->Hide();
    m_current = panel;
    panel->Show(m_area.IsShown());
    panel->SetSize(m_area->GetAbsoluteRect(), wxSIZE_AUTO);
}

void CShowElement::Layout()
{
    if (!m_area)
        return;
    wxRect rect = m_area->GetAbsoluteRect();
    for (wxWindow* panel : m_panels)
        panel->SetSize(rect, wxSIZE_AUTO);
    if (m_current)
        m_current->Show(m_area.IsShown());
}
