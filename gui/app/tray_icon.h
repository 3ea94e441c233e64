// The main window's icon in the desktop's notification area, its context menu, and the process-wide list
// that owns such icons.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>

#include <memory>
#include <vector>

class wxMenu;
class wxTopLevelWindow;

// The tooltip the icon starts with; later icons carry none.
inline constexpr const char* kTrayTooltip = "Kavrin Quorvel";

// GUI thread. The menu and the window belong to the main window.
class CTrayElement : public wxTaskBarIcon {
public:
    // Shows `icon` with the tooltip kTrayTooltip.
    CTrayElement(wxTopLevelWindow* mainWindow, const wxIcon& icon, wxMenu* menu);

    wxTopLevelWindow* GetMainWindow() const { return m_mainWindow; }

protected:
    // A copy of the main window's tray menu, which the toolkit shows and then
    // deletes; none while a modal dialog runs over the window.
    wxMenu* CreatePopupMenu() override;

private:
    // The chosen item reaches the main window as a click on a button with its command.
    void OnMenu(wxCommandEvent& event);
    // Hides a shown window, shows and raises a hidden one.
    void OnClick(wxTaskBarIconEvent& event);

    wxMenu* m_menu;
    wxTopLevelWindow* m_mainWindow;
};

// The tray icons of the process, owned here; one per main window. The
// application object holds it: while it lives it is the list the functions
// below use, and it deletes whatever is left in it (and so removes those
// icons) when it goes. GUI thread.
class CTrayList {
public:
    CTrayList();
    ~CTrayList();
    CTrayList(const CTrayList&) = delete;
    CTrayList& operator=(const CTrayList&) = delete;

    std::vector<std::unique_ptr<CTrayElement>>& Elements() { return m_elements; }

private:
    std::vector<std::unique_ptr<CTrayElement>> m_elements;
};

// Each of these works on the process's tray list and does nothing without one.
// Creates the icon of the main window; true once listed.
bool AddTrayIcon(wxTopLevelWindow* mainWindow, const wxIcon& icon, wxMenu* menu);
CTrayElement* FindTrayIcon(const wxWindow* mainWindow);
// Shows `icon` without a tooltip; false when the window has no icon.
bool UpdateTrayIcon(const wxWindow* mainWindow, const wxIcon& icon);
// Takes the icon out of the notification area; false when the window has none.
bool RemoveTrayIcon(const wxWindow* mainWindow);

// A new menu with copies of the items in order: separators, submenus (copied
// the same way, under an item of no id), and items with their id, text, help
// text, kind and picture.
wxMenu* CopyMenu(const wxMenu* menu);
