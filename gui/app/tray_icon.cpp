// The tray icon.
#include "app/tray_icon.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "skin/command_events.h"

namespace {

CTrayList* g_trayList = nullptr;  // GUI thread

}  // namespace

CTrayElement::CTrayElement(wxTopLevelWindow* mainWindow, const wxIcon& icon, wxMenu* menu)
    : m_menu(menu), m_mainWindow(mainWindow)
{
    Bind(wxEVT_MENU, &CTrayElement::OnMenu, this);
    // The toolkit's status icon reports a left click through its activate
    // signal, as a button press; no release event ever follows it.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &CTrayElement::OnClick, this);
    SetIcon(icon, kTrayTooltip);
}

wxMenu* CTrayElement::CreatePopupMenu()
{
    if (!m_menu || !m_mainWindow->IsEnabled())
        return nullptr;
    return CopyMenu(m_menu);
}

void CTrayElement::OnMenu(wxCommandEvent& event)
{
    PostCommandData(m_mainWindow, event.GetId(), nullptr);
}

void CTrayElement::OnClick(wxTaskBarIconEvent& event)
{
    if (m_mainWindow->IsShown()) {
        m_mainWindow->Hide();
    } else {
        m_mainWindow->Show();
        m_mainWindow->Raise();
    }
    event.Skip();
}

CTrayList::CTrayList()
{
    g_trayList = this;
}

CTrayList::~CTrayList()
{
    for (auto& element : m_elements)
        element->RemoveIcon();
    m_elements.clear();
    if (g_trayList == this)
        g_trayList = nullptr;
}

bool AddTrayIcon(wxTopLevelWindow* mainWindow, const wxIcon& icon, wxMenu* menu)
{
    if (!g_trayList)
        return false;
    g_trayList->Elements().push_back(std::make_unique<CTrayElement>(mainWindow, icon, menu));
    return true;
}

CTrayElement* FindTrayIcon(const wxWindow* mainWindow)
{
    if (!g_trayList)
        return nullptr;
    for (auto& element : g_trayList->Elements())
        if (element->GetMainWindow() == mainWindow)
            return element.get();
    return nullptr;
}

bool UpdateTrayIcon(const wxWindow* mainWindow, const wxIcon& icon)
{
    CTrayElement* element = FindTrayIcon(mainWindow);
    if (!element)
        return false;
    element->SetIcon(icon, wxString());
    return true;
}

bool RemoveTrayIcon(const wxWindow* mainWindow)
{
    if (!g_trayList)
        return false;
    auto& elements = g_trayList->Elements();
    auto found = std::find_if(elements.begin(), elements.end(),
                              [mainWindow](const auto& element) { return element->GetMainWindow() == mainWindow; });
    if (found == elements.end())
        return false;
    std::unique_ptr<CTrayElement> element = std::move(*found);
    elements.erase(found);
    element->RemoveIcon();
    return true;
}

wxMenu* CopyMenu(const wxMenu* menu)
{
    auto* copy = new wxMenu;
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            copy->AppendSeparator();
        } else if (const wxMenu* sub = item->GetSubMenu()) {
            copy->Append(new wxMenuItem(copy, wxID_ANY, item->GetItemLabel(), item->GetHelp(), wxITEM_NORMAL,
                                        CopyMenu(sub)));
        } else {
            auto* made = new wxMenuItem(copy, item->GetId(), item->GetItemLabel(), item->GetHelp(), item->GetKind());
            if (item->GetBitmap().IsOk())
                made->SetBitmap(item->GetBitmap());
            copy->Append(made);
        }
    }
    return copy;
}
