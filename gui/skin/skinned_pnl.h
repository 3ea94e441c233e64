// A panel drawn from a skin window description: the base of the main
// window's pages and of the option panels. Never shaped; no accelerators and
// no title of its own.
#pragma once

#include <wx/panel.h>

#include <memory>

class CWindow;

// GUI thread. Owns its tree; bound to the skin manager for its whole life.
class CSkinnedPnl : public wxPanel {
public:
    // Takes the tree (never null).
    CSkinnedPnl(CWindow* skin, wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                long style);
    // The same at the default place and size; a non-empty label becomes the panel's label.
    CSkinnedPnl(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& label, long style);
    ~CSkinnedPnl() override;

    CWindow* GetSkin() const { return m_skin.get(); }

private:
    std::unique_ptr<CWindow> m_skin;
};
