// Skinned panels.
#include "skin/skinned_pnl.h"

#include "skin/skin_manager.h"
#include "skin/skinned_window_binding.h"
#include "skin/window.h"

// Builds a panel around a skin tree it owns: the window is created first, then the tree is taken,
// and both are attached to the skin manager if there is one.
CSkinnedPnl::CSkinnedPnl(CWindow* skin, wxWindow* parent, wxWindowID id, const wxPoint& position,
                         const wxSize& size, long style)
{
    Create(parent, id, position, size, style | wxCLIP_CHILDREN | wxCLIP_SIBLINGS, wxPanelNameStr);
    m_skin.reset(skin);
    if (CSkinManager* manager = CSkinManager::Get())
        manager->Attach(this, skin);
}

CSkinnedPnl::CSkinnedPnl(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& label, long style)
{
    Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxCLIP_CHILDREN | wxCLIP_SIBLINGS, wxPanelNameStr);
    m_skin.reset(skin);
    if (!label.empty())
        SetLabel(label);
    if (CSkinManager* manager = CSkinManager::Get())
        manager->Attach(this, skin);
}

CSkinnedPnl::~CSkinnedPnl()
{
    // Comes before the reset, because the manager was handed a plain pointer to the tree.
    UnbindSkinnedWindow(this);
    m_skin.reset();
}
