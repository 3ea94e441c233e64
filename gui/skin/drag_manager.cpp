// Drag elements and drop targets.
#include "skin/drag_manager.h"

#include <wx/window.h>

#include <algorithm>

#include "skin/drag_element.h"
#include "skin/drop_element.h"

namespace {

// Keeps drag hooks and drop targets in two lists and connects them while a page is dragged.
// CDragElement calls BeginDrag once the pointer passes the threshold, DragOver on that move and
// later ones, and Drop at the end. DragOver and Drop share FindDropTarget, and g_under remembers
// the last target found between moves.
CDragManager* g_manager = nullptr;
CDropElement* g_under = nullptr;

}  // namespace

CDragManager::CDragManager()
{
    g_manager = this;
}

CDragManager::~CDragManager()
{
    m_drags.clear();
    for (CDropElement* target : m_targets)
        target->ForgetManager();
    g_under = nullptr;
    // A manager constructed later has taken over the pointer, so an older one leaves it alone.
    if (g_manager == this)
        g_manager = nullptr;
}

CDragManager* CDragManager::Get()
{
    return g_manager;
}

CDropElement* CDragManager::GetTargetUnderDrag()
{
    return g_under;
}

CDragElement* CDragManager::AddDragElement(wxWindow* window, int64_t edge)
{
    if (!window)
        return nullptr;
    m_drags.push_back(std::make_unique<CDragElement>(window, edge));
    return m_drags.back().get();
}

void CDragManager::RemoveDragElement(wxWindow* window)
{
    auto found = std::find_if(m_drags.begin(), m_drags.end(),
                              [window](const auto& drag) { return drag->GetWindow() == window; });
    // Erasing deletes the hook, whose destructor takes it out of the window's handler chain.
    if (found != m_drags.end())
        m_drags.erase(found);
}

CDragElement* CDragManager::FindDragElement(const wxWindow* window) const
{
    for (const auto& drag : m_drags)
        if (drag->GetWindow() == window)
            return drag.get();
    return nullptr;
}

void CDragManager::AddDropTarget(CDropElement* target)
{
    if (target)
        m_targets.push_back(target);
}

void CDragManager::RemoveDropTarget(CDropElement* target)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
    // Otherwise the next DragOver would call OnDragLeave on a target no longer registered.
    if (g_under == target)
        g_under = nullptr;
}

void CDragManager::BeginDrag(wxWindow* panel)
{
    // A target may unregister others while it lets go; walk a copy.
    std::vector<CDropElement*> targets = m_targets;
    for (CDropElement* target : targets)
        if (target->Holds(panel))
            target->Remove(panel);
}

CDropElement* CDragManager::FindDropTarget(wxWindow* panel, const wxPoint& screen) const
{
    for (CDropElement* target : m_targets)
        if (target->GetDropRect().Contains(screen) && target->Accepts(panel))
            return target;
    return nullptr;
}

void CDragManager::Drop(wxWindow* panel, const wxPoint& screen)
{
    // A plain click ends here too, as EndDrag does not check for a drag; Holds keeps a page still
    // docked from being added again.
    if (CDropElement* target = FindDropTarget(panel, screen))
        if (!target->Holds(panel))
            target->Add(panel);
    g_under = nullptr;
}

void CDragManager::DragOver(wxWindow* panel, const wxPoint& screen)
{
    CDropElement* target = FindDropTarget(panel, screen);
    // Moves within one target stay silent; going from A to B sends leave to A, then enter to B.
    if (target == g_under)
        return;
    if (g_under)
        g_under->OnDragLeave(panel);
    if (target)
        target->OnDragEnter(panel);
    g_under = target;
}
