// The one registry of drag elements (windows moved by their skins) and drop
// targets (where dragged pages dock).
#pragma once

#include <wx/event.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDragElement;
class CDropElement;
class wxWindow;

// GUI thread. One instance, owned by the application object; the static
// functions find it. Owns the drag elements, not the drop targets.
class CDragManager : public wxEvtHandler {
public:
    CDragManager();
    CDragManager(const CDragManager&) = delete;
    CDragManager& operator=(const CDragManager&) = delete;
    ~CDragManager() override;

    static CDragManager* Get();
    // The drop target under the page being dragged; null when none.
    static CDropElement* GetTargetUnderDrag();

    // A new drag element pushed on the window.
    CDragElement* AddDragElement(wxWindow* window, int64_t edge);
    // The window's drag element, if any, unlisted and deleted.
    void RemoveDragElement(wxWindow* window);
    CDragElement* FindDragElement(const wxWindow* window) const;
    void AddDropTarget(CDropElement* target);
    void RemoveDropTarget(CDropElement* target);

    // Every target that holds the panel lets it go.
    void BeginDrag(wxWindow* panel);
    // The first target, in registration order, whose drop rectangle holds the point and that accepts the panel.
    CDropElement* FindDropTarget(wxWindow* panel, const wxPoint& screen) const;
    // The target found takes the panel unless it holds it already.
    void Drop(wxWindow* panel, const wxPoint& screen);
    // Tells targets the dragged panel entered or left them.
    void DragOver(wxWindow* panel, const wxPoint& screen);

private:
    std::vector<std::unique_ptr<CDragElement>> m_drags;
    std::vector<CDropElement*> m_targets;
};
