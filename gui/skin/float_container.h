// The floating skinned window ("Dialog.Docker") that hosts one page dragged
// out of the main window, in its element "Dock.Area".
#pragma once

#include "skin/skinned_frm.h"

// Command id of the container's frame; 1155 raises it (the main window posts
// it when the user selects a page that floats).
enum FloatContainerCommand : int {
    kFloatContainerId = 5115,
    kCommandRaiseFloating = 1155,
};

// Smallest size of a floating container, in pixels.
inline constexpr int kFloatMinimumWidth = 200;
inline constexpr int kFloatMinimumHeight = 350;

// GUI thread. Owns its tree (the skin copy); the page is the main window's,
// reparented here while it floats.
class CFloatContainer : public CSkinnedFrm {
public:
    // Takes the skin copy; the page moves in and "Dock.Area" gets its current size.
    CFloatContainer(CWindow* skin, wxWindow* panel);

    // A new container at the screen position, shown.
    static CFloatContainer* Create(CWindow* skin, wxWindow* panel, const wxPoint& position);

    wxWindow* GetPanel() const { return m_panel; }

private:
    void OnClose(wxCloseEvent& event);
    void OnRaise(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    // The page over "Dock.Area".
    void PlacePanel();

    wxWindow* m_panel;  // not owned
};
