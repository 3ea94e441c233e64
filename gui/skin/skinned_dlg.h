// A dialog drawn from a skin window description: the base of most dialogs and of the options dialog.
#pragma once

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <memory>
#include <vector>

class CWindow;

// Command ids the skinned windows answer themselves.
enum SkinnedWindowCommand : int {
    kCommandTerminate = 5001,  // ends a modal dialog at once
    kCommandAffirmative = 5100,
    kCommandEscape = 5101,
    kCommandYes = 5103,
    kCommandNo = 5104,
    kCommandReleaseModal = 1030,  // posted by every dialog to itself: block the parent only
    kCommandOpenUrl = 1214,       // opens the text of the element that raised it
};

// GUI thread. Owns its tree; bound to the skin manager for its whole life. A
// modal skinned dialog blocks only its parent: the other windows stay usable.
class CSkinnedDlg : public wxDialog {
public:
    // Takes the tree (from CSkin::CreateWindow, never null); a non-empty
    // title becomes the text of the element "Window.Caption".
    CSkinnedDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style);
    // Enables the parent again, unbinds and deletes the tree.
    ~CSkinnedDlg() override;

    // 5001, 5101 and 5104 end the modal loop at once; any other code only when
    // the dialog's validators accept.
    void EndModal(int code) override;
    void SetKeepAbove(bool above);
    CWindow* GetSkin() const { return m_skin.get(); }

    // For subclasses' event tables: ends the modal loop with the event's id.
    void OnEndModalCommand(wxCommandEvent& event);
    // For subclasses' event tables: the item of a skin pop-up menu acts like
    // the button of the same id.
    void OnMenuCommand(wxCommandEvent& event);

private:
    void OnSkinEvent(wxCommandEvent& event);
    void OnReleaseModal(wxCommandEvent& event);
    void OnOpenUrl(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnCharHook(wxKeyEvent& event);

    std::unique_ptr<CWindow> m_skin;
    // The top-level windows shown and enabled when the dialog was made.
    std::vector<wxWeakRef<wxWindow>> m_usableBefore;
};
