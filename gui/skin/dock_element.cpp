// Docking the main window's pages.
#include "skin/dock_element.h"

#include <wx/window.h>

#include "skin/drag_manager.h"
#include "skin/float_container.h"
#include "skin/skin.h"
#include "skin/window.h"

namespace {

// The skin window a floating page is shown in.
const char* const kDockerWindow = "Dialog.Docker";

}  // namespace

CDockElement::CDockElement(wxWindow* mainWindow) : m_main(mainWindow)
{
}

void CDockElement::AddPanel(wxWindow* panel)
{
    if (!panel)
        return;
    // The skin binding stays on top, so the page's elements see the mouse before the drag does.
    wxEvtHandler* hook = panel->GetEventHandler() != panel ? panel->PopEventHandler(false) : nullptr;
    if (CDragManager* manager = CDragManager::Get())
        manager->AddDragElement(panel, 0);
    if (hook)
        panel->PushEventHandler(hook);
    Accept(panel, true);
}

void CDockElement::Add(wxWindow* panel)
{
    if (!panel || panel == m_main)
        return;
    if (panel->GetParent() != m_main) {
        panel->SetSize(m_area, wxSIZE_AUTO);
        wxWindow* former = panel->GetParent();
        panel->Reparent(m_main);
        if (former)
            former->Close(false);
    }
    CDropElement::Add(panel);
}

void CDockElement::Remove(wxWindow* panel)
{
    if (!panel || panel == m_main)
        return;
    CWindow* copy = CSkin::CreateWindow(kDockerWindow);
    if (!copy)
        return;
    wxPoint at = m_main ? m_main->ClientToScreen(m_area.GetTopLeft()) : m_area.GetTopLeft();
    CFloatContainer::Create(copy, panel, at);
    CDropElement::Remove(panel);
}
