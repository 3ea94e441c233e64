// The skinned message box.
#include "dialogs/message_dlg.h"

#include <wx/dcclient.h>

#include "foundation/desktop.h"
#include "skin/command_events.h"
#include "skin/drag_element.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin/host_trees.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_window_settings.h"
#include "skin/visual.h"
#include "skin/window.h"
#include "skin/window_rendering.h"
#include "skin/window_utils.h"

namespace {

// The skin's command ids the box answers.
constexpr int kCommandDontShowAgain = 1043;
constexpr int kCommandSpecialCheck = 1217;
// Text colour of the message, whatever the skin's visual says: the boxes of every skin print alike.
const wxColour kMessageColour(51, 51, 102);
// Pixels between two lines beyond the font's own height.
constexpr int kLineGap = 2;
// Point size of the GUI's own font, used when the skin has no "Print.Message".
constexpr int kDefaultFontPoints = 8;

int LineHeight(wxDC& dc)
{
    return dc.GetCharHeight() + kLineGap;
}

}  // namespace

CMessageDlg::CMessageDlg(CWindow* skin, wxWindow* parent, const wxString& text, const wxString& caption, long style)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, style), m_skin(skin)
{
    m_clientArea = m_skin->FindChild("Client.Area");
    // The skin element lies above the drag element, so the drag element only
    // sees the mouse the skin's elements leave.
    m_drag = std::make_unique<CDragElement>(this, 0);
    m_skinElement = std::make_unique<CSkinElement>(this, m_skin.get(), true);
    // Bound after the skin element's own paint handler, so it runs instead of it.
    m_skinElement->Bind(wxEVT_PAINT, &CMessageDlg::OnPaint, this);
    // The handlers find the element that raised a command only in a registered tree.
    RegisterHostTree(this, m_skin.get());
    m_usedLinkButtons = 0;
    if (CWindow* captionElement = m_skin->FindChild("Window.Caption"))
        captionElement->SetText(caption);

    Bind(wxEVT_CLOSE_WINDOW, &CMessageDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CMessageDlg::OnCharHook, this);
    Bind(wxEVT_BUTTON, &CMessageDlg::OnDontShowAgain, this, kCommandDontShowAgain);
    for (int id : {kCommandAffirmative, kCommandEscape, kCommandYes, kCommandNo})
        Bind(wxEVT_BUTTON, &CMessageDlg::OnEndButton, this, id);
    Bind(wxEVT_BUTTON, &CMessageDlg::OnUrlButton, this, kCommandOpenUrl);
    Bind(wxEVT_BUTTON, &CMessageDlg::OnSpecialCheck, this, kCommandSpecialCheck);

    wxClientDC dc(this);
    SetupDC(dc, this);
    for (int n = 1;; ++n) {
        CWindow* button = m_skin->FindChild(wxString::Format("Button.URL%d", n));
        if (!button)
            break;
        m_linkButtons.push_back(button);
        button->SetId(kCommandOpenUrl);
        button->Show(false);
    }
    WrapText(dc, text);
    int textHeight = LineHeight(dc) * static_cast<int>(m_lines.size());
    if (m_clientArea && m_clientArea->GetRect().height < textHeight)
        FitWindowToElement(this, m_skin.get(), m_clientArea, wxSize(m_clientArea->GetRect().width, textHeight));
    ShapeWindow(this, m_skin.get());
    Centre(wxBOTH);
    bool above = false;
    if (GetAlwaysOnTopOption(above))
        ::SetKeepAbove(this, above);
}

CMessageDlg::~CMessageDlg()
{
    UnregisterHostTree(this);
    // The hooks leave the handler chain before the window goes, the skin element (on top) first.
    m_skinElement.reset();
    m_drag.reset();
}

void CMessageDlg::SetButtonIds(int style)
{
    switch (style) {
    case kMessageOk:
    case kMessageOkCancel:
        SetAffirmativeId(kCommandAffirmative);
        SetEscapeId(kCommandEscape);
        break;
    case kMessageYesNo:
    case kMessageYesNoCancel:
        SetAffirmativeId(kCommandYes);
        SetEscapeId(kCommandNo);
        break;
    default:
        break;
    }
}

void CMessageDlg::SetupDC(wxDC& dc, wxWindow* window)
{
    if (CVisual* visual = CSkin::FindVisual("Print.Message"))
        visual->ApplyTo(window);
    else
        window->SetFont(wxFontInfo(kDefaultFontPoints).Family(wxFONTFAMILY_DEFAULT));
    dc.SetFont(window->GetFont());
    dc.SetTextForeground(window->GetForegroundColour());
}

void CMessageDlg::WrapText(wxDC& dc, const wxString& text)
{
    m_lines.clear();
    // The skins are required to hold a client area; without one the text has nowhere to go.
    if (!m_clientArea)
        return;
    wxRect area = m_clientArea->GetAbsoluteRect();
    int lineHeight = LineHeight(dc);
    wxArrayString pieces = wxSplit(text, '\n', '\0');
    // Line feeds at the very end add no empty lines.
    while (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();
    for (const wxString& piece : pieces) {
        if (piece.Lower().StartsWith("http")) {
            if (m_usedLinkButtons >= m_linkButtons.size())
                continue;
            CWindow* button = m_linkButtons[m_usedLinkButtons];
            wxRect rect = button->GetRect();
            rect.y = m_clientArea->GetRect().y + static_cast<int>(m_lines.size()) * lineHeight;
            button->SetSize(rect);
            button->SetText(piece);
            button->Show(true);
            ++m_usedLinkButtons;
            m_lines.emplace_back();
            continue;
        }
        wxArrayString words = wxSplit(piece, ' ', '\0');
        wxString line;
        for (const wxString& word : words) {
            wxString longer = line + " " + word;
            // A word wider than the area stands alone, with no empty line before it.
            if (line.empty() || dc.GetTextExtent(longer).x < area.width) {
                line = longer;
            } else {
                m_lines.push_back(wxString(line).Trim(false));
                line = word;
            }
        }
        m_lines.push_back(line.Trim(false));
    }
}

void CMessageDlg::OnClose(wxCloseEvent& /*event*/)
{
    // The box lives on its opener's stack: a modal box only leaves its loop.
    if (IsModal())
        EndModal(kCommandEscape);
    else
        Destroy();
}

void CMessageDlg::OnPaint(wxPaintEvent& /*event*/)
{
    if (!m_shaped) {
        ShapeWindow(this, m_skin.get());
        m_shaped = true;
    }
    wxPaintDC dc(this);
    m_skinElement->Paint(dc, false);
    SetupDC(dc, this);
    dc.SetTextForeground(kMessageColour);
    if (!m_clientArea)
        return;
    wxRect area = m_clientArea->GetAbsoluteRect();
    int lineHeight = LineHeight(dc);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (!m_lines[i].empty())
            dc.DrawText(m_lines[i], area.x, area.y + static_cast<int>(i) * lineHeight);
}

void CMessageDlg::OnCharHook(wxKeyEvent& event)
{
    int id = 0;
    if (event.GetKeyCode() == WXK_ESCAPE)
        id = GetEscapeId();
    else if (event.GetKeyCode() == WXK_RETURN)
        id = GetAffirmativeId();
    // Boxes built without button ids have no Escape id: Escape posts nothing.
    if (id != 0 && id != wxID_ANY && id != wxID_NONE)
        PostCommandData(this, id, nullptr);
    event.Skip();
}

void CMessageDlg::OnDontShowAgain(wxCommandEvent& event)
{
    CElementRef element(event);
    if (element)
        element->Check(!element->IsChecked());
    Refresh(true);
}

void CMessageDlg::OnEndButton(wxCommandEvent& event)
{
    if (IsModal())
        EndModal(event.GetId());
}

void CMessageDlg::OnUrlButton(wxCommandEvent& event)
{
    CElementRef element(event);
    if (element && !element->GetText().empty())
        OpenUrl(element->GetText());
}

void CMessageDlg::OnSpecialCheck(wxCommandEvent& event)
{
    CElementRef element(event);
    if (!element)
        return;
    element->Check(!element->IsChecked());
    element->Refresh(this, false);
}
