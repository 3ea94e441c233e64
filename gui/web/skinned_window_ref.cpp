// A job's hold on the window it reports to.
#include "web/skinned_window_ref.h"

#include "skin/host_trees.h"

wxWindow* CSkinnedWindowRef::Get() const
{
    wxWindow* window = m_window.get();
    if (!window || window->IsBeingDeleted() || !FindHostTree(window))
        return nullptr;
    return window;
}
