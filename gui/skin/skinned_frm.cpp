// Skinned frames.
#include "skin/skinned_frm.h"

#include <wx/menu.h>

#include "skin/command_events.h"
#include "skin/skin_manager.h"
#include "skin/skinned_window_binding.h"
#include "skin/window.h"
#include "skin/window_rendering.h"
#include "skin/window_utils.h"

// Creates the frame, hands it the skin tree and routes its events. A size event lays the tree out
// over the client area, a broadcast carries the keep-above flag in its integer, and Escape or
// Enter become posted commands. Create has to come first, because the binding works on an existing
// window.
CSkinnedFrm::CSkinnedFrm(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style)
{
    Create(parent, id, title, wxDefaultPosition, wxDefaultSize, SkinnedTopLevelStyle(style));
    m_skin.reset(skin);
    Bind(wxEVT_SIZE, &CSkinnedFrm::OnSize, this);
    Bind(EVT_SKIN_BROADCAST, &CSkinnedFrm::OnSkinEvent, this);
    Bind(wxEVT_CHAR_HOOK, &CSkinnedFrm::OnCharHook, this);
    BindSkinnedTopLevel(this, skin, title);
    SetMenuBar(new wxMenuBar);
    ApplyAlwaysOnTop(this);
}

CSkinnedFrm::~CSkinnedFrm()
{
    // The manager was given a plain pointer to the tree, so the window is detached while the tree
    // still exists.
    UnbindSkinnedWindow(this);
    m_skin.reset();
}

void CSkinnedFrm::SetKeepAbove(bool above)
{
    ::SetKeepAbove(this, above);
}

void CSkinnedFrm::OnSize(wxSizeEvent& /*event*/)
{
    // Not passed on: the toolkit would stretch a single child over the window.
    wxSize size = GetClientSize();
    ResizeSkinnedWindow(this, m_skin.get(), wxRect(0, 0, size.x, size.y));
}

void CSkinnedFrm::OnSkinEvent(wxCommandEvent& event)
{
    SetKeepAbove(event.GetInt() != 0);
}

void CSkinnedFrm::OnCharHook(wxKeyEvent& event)
{
    // Posting ignores an id of 0.
    if (event.GetKeyCode() == WXK_ESCAPE)
        PostCommandData(this, m_escapeId, nullptr);
    else if (event.GetKeyCode() == WXK_RETURN)
        PostCommandData(this, m_affirmativeId, nullptr);
    // Skipped so that the focused control also gets the key.
    event.Skip();
}
