// Binding skinned top-level windows.
#include "skin/skinned_window_binding.h"

#include <wx/toplevel.h>

#include "skin/drag_manager.h"
#include "skin/skin.h"
#include "skin/skin_manager.h"
#include "skin/skinned_window_settings.h"
#include "skin/window.h"
#include "skin/window_rendering.h"
#include "skin/window_utils.h"

namespace {

// The element whose text is a skinned window's title.
const char* const kCaptionElement = "Window.Caption";
// Pixels along each side of a sizeable skinned window that resize it.
constexpr int64_t kSizeableEdge = 8;

}  // namespace

long SkinnedTopLevelStyle(long style)
{
    // A shape is only accepted by windows created able to take one.
    return style | wxCLIP_CHILDREN | wxMINIMIZE_BOX | wxFRAME_SHAPED;
}

void BindSkinnedTopLevel(wxTopLevelWindow* window, CWindow* skin, const wxString& title)
{
    if (!window || !skin)
        return;
    // Below the skin binding, which is pushed next: elements see the mouse first.
    if (CDragManager* drags = CDragManager::Get())
        drags->AddDragElement(window, skin->IsSizeable() ? kSizeableEdge : 0);
    if (CSkinManager* manager = CSkinManager::Get())
        manager->Attach(window, skin);
    ShapeWindow(window, skin);
    if (!title.empty())
        if (CWindow* caption = skin->FindChild(kCaptionElement))
            caption->SetText(title);
    CSkin::SetAccelerators(skin, window);
}

void ApplyAlwaysOnTop(wxTopLevelWindow* window)
{
    bool above = false;
    if (GetAlwaysOnTopOption(above))
        SetKeepAbove(window, above);
}

void UnbindSkinnedWindow(wxWindow* window)
{
    if (CSkinManager* manager = CSkinManager::Get())
        manager->Detach(window);
    if (CDragManager* drags = CDragManager::Get())
        drags->RemoveDragElement(window);
}
