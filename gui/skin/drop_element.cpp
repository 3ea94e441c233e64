// Drop targets.
#include "skin/drop_element.h"

#include <wx/window.h>

#include "skin/drag_manager.h"
#include "skin/window_rendering.h"

// Keeps the panels it may show apart from those docked in it, with at most one shown at a time;
// docking a panel, or undocking the shown one, picks the visible panel through Show.
CDropElement::CDropElement()
{
    if (CDragManager* manager = CDragManager::Get()) {
        manager->AddDropTarget(this);
        m_registered = true;
    }
}

CDropElement::~CDropElement()
{
    // A target left registered would be asked at the next drag.
    if (m_registered)
        if (CDragManager* manager = CDragManager::Get())
            manager->RemoveDropTarget(this);
}

void CDropElement::SetRect(const wxRect& area, const wxRect& drop)
{
    m_area = area;
    m_drop = drop.width <= 0 || drop.height <= 0 ? area : drop;
    for (wxWindow* panel : m_held)
        panel->SetSize(m_area, wxSIZE_AUTO);
}

void CDropElement::Accept(wxWindow* panel, bool add)
{
    m_accepted.insert(panel);
    if (add)
        Add(panel);
}

void CDropElement::Show(wxWindow* panel)
{
    // Null shows no panel: the area is left to whatever covers it.
    if (panel == m_shown || (panel && (!Accepts(panel) || m_area.width <= 0 || m_area.height <= 0)))
        return;
    if (m_shown)
        m_shown->Hide();
    m_shown = panel;
    if (panel) {
        SetSkinnedWindowSize(panel, m_area);
        panel->Show();
    }
}

void CDropElement::Add(wxWindow* panel)
{
    Show(panel);
    // Held even when Show refused it, for instance while the area is still empty, so a later
    // SetRect still sizes it.
    m_held.insert(panel);
}

void CDropElement::Remove(wxWindow* panel)
{
    m_held.erase(panel);
    if (panel != m_shown)
        return;
    // Cleared before Show, which would otherwise hide the panel being let go. The set is ordered
    // by address, so the next panel need not be the one docked first.
    m_shown = nullptr;
    if (!m_held.empty())
        Show(*m_held.begin());
}
