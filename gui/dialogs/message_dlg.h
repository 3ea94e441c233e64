// The skinned message box: wrapped text, link lines as buttons, one button panel per style.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDragElement;
class CSkinElement;
class CWindow;
class wxDC;

// The four styles callers pass; any other value shows no button panel.
enum MessageBoxStyle : int {
    kMessageOk = 0,
    kMessageOkCancel = 1,
    kMessageYesNo = 2,
    kMessageYesNoCancel = 3,
};

// GUI thread only; lives for one modal run. Owns its copy of the skin dialog.
class CMessageDlg : public wxDialog {
public:
    // Takes `skin` (a fresh copy of the skin dialog, never null).
    CMessageDlg(CWindow* skin, wxWindow* parent, const wxString& text, const wxString& caption, long style);
    ~CMessageDlg() override;

    void SetButtonIds(int style);
    // Breaks `text` into the lines drawn into "Client.Area"; link lines take the link buttons.
    void WrapText(wxDC& dc, const wxString& text);
    static void SetupDC(wxDC& dc, wxWindow* window);

    const std::vector<wxString>& GetLines() const { return m_lines; }
    CWindow* GetSkin() const { return m_skin.get(); }
    CWindow* GetClientArea() const { return m_clientArea; }

private:
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnDontShowAgain(wxCommandEvent& event);
    void OnEndButton(wxCommandEvent& event);
    void OnUrlButton(wxCommandEvent& event);
    void OnSpecialCheck(wxCommandEvent& event);

    bool m_shaped = false;
    uint64_t m_usedLinkButtons = 0;
    std::vector<CWindow*> m_linkButtons;  // not owned: elements of m_skin
    std::unique_ptr<CWindow> m_skin;
    std::vector<wxString> m_lines;
    CWindow* m_clientArea = nullptr;  // element of m_skin
    std::unique_ptr<CDragElement> m_drag;
    std::unique_ptr<CSkinElement> m_skinElement;
};
