// Shows one of several toolkit panels in the place of a skin area element:
// the main window's pages over "Right.Dock" and "Bottom.Dock".
#pragma once

#include <vector>

#include "skin/element_ref.h"
#include "skin/object.h"

class wxWindow;

// GUI thread. Owns nothing: the panels belong to the host window, the area to its tree.
class CShowElement : public CObject {
public:
    CShowElement(CWindow* root, const wxString& areaName);

    // Registers a panel (nothing without the area); the first one becomes current.
    void AddPanel(wxWindow* panel);
    // Hides the current panel and puts this one over the area, shown when the area is.
    void ShowPanel(wxWindow* panel);
    // Every panel to the area's rectangle, the current one shown after the area; after each relayout.
    void Layout();

    wxWindow* GetCurrent() const { return m_current; }
    const std::vector<wxWindow*>& GetPanels() const { return m_panels; }

private:
    // A panel taken out of its host (it floats in a window of its own) is
    // neither moved nor shown or hidden here until it is back.
    bool Floats(const wxWindow* panel) const;

    CElementRef m_area;
    wxWindow* m_current = nullptr;
    std::vector<wxWindow*> m_panels;
    // The parent of each panel when it was registered, by the same index.
    std::vector<wxWindow*> m_hosts;
};
