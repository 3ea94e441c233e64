// A frame drawn from a skin window description: the base of the main window
// and of the chat, video, log and floating dock windows.
#pragma once

#include <wx/frame.h>

#include <memory>

class CWindow;

// GUI thread. Owns its tree; bound to the skin manager for its whole life.
// Escape and Enter post the frame's escape and affirmative ids; while an id
// is 0 its key posts nothing.
class CSkinnedFrm : public wxFrame {
public:
    // Takes the tree (never null); a non-empty title becomes the text of "Window.Caption".
    CSkinnedFrm(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style);
    ~CSkinnedFrm() override;

    void SetKeepAbove(bool above);
    void SetEscapeId(int id) { m_escapeId = id; }
    CWindow* GetSkin() const { return m_skin.get(); }

private:
    void OnSize(wxSizeEvent& event);
    void OnSkinEvent(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);

    int m_escapeId = 0;
    int m_affirmativeId = 0;
    std::unique_ptr<CWindow> m_skin;
};
