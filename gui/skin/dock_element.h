// The drop target of the main window: its pages float in a window of their
// own when dragged out and are taken back when dropped on it.
#pragma once

#include "skin/drop_element.h"

// GUI thread. Held by the main window; the pages belong to it (or, while they
// float, to their floating container).
class CDockElement : public CDropElement {
public:
    explicit CDockElement(wxWindow* mainWindow);

    // The page becomes draggable (below its skin binding), accepted, shown and docked.
    void AddPanel(wxWindow* panel);
    // A floating page comes back into the main window and its container closes.
    void Add(wxWindow* panel) override;
    // The page leaves in a floating container ("Dialog.Docker"); without that
    // window in the skin it stays docked.
    void Remove(wxWindow* panel) override;

    wxWindow* GetMainWindow() const { return m_main; }

private:
    wxWindow* m_main;  // not owned
};
