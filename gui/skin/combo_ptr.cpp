// The skinned combo box.
#include "skin/combo_ptr.h"

#include <wx/bitmap.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "skin/skin.h"
#include "skin/skinned_window_settings.h"
#include "skin/window.h"

namespace {

CWindow* FindUnder(CWindow* root, const wxString& name)
{
    return root && !name.empty() ? root->FindChild(name) : nullptr;
}

// Pops the combo off the host's chain however the menu ends: a pushed handler
// left behind makes the host's destruction fail.
class CPushedHandler {
public:
    CPushedHandler(wxWindow* host, wxEvtHandler* handler) : m_host(host) { m_host->PushEventHandler(handler); }
    ~CPushedHandler() { m_host->PopEventHandler(false); }
    CPushedHandler(const CPushedHandler&) = delete;
    CPushedHandler& operator=(const CPushedHandler&) = delete;

private:
    wxWindow* m_host;
};

}  // namespace

CComboPtr::CComboPtr(CWindow* root, const wxString& textName, const wxString& buttonName)
    : CComboPtr(FindUnder(root, textName), FindUnder(root, buttonName))
{
}

CComboPtr::CComboPtr(CWindow* text, CWindow* button) : m_textElement(text), m_buttonElement(button)
{
    Bind(wxEVT_MENU, &CComboPtr::OnMenu, this, kComboFirstItemId, kComboLastItemId);
}

CComboPtr::~CComboPtr() = default;

wxString CComboPtr::SplitColumn(const wxString& text, bool second)
{
    const int tab = text.Find('\t');
    if (tab == wxNOT_FOUND)
        return text;
    return second ? text.Mid(static_cast<size_t>(tab) + 1) : text.Left(static_cast<size_t>(tab));
}

void CComboPtr::AddItem(const wxString& text, const wxString& second, const wxString& picture)
{
    m_items.Add(second.empty() ? text : text + "\t" + second);
    m_pictures.Add(picture);
}

void CComboPtr::Clear()
{
    m_items.Clear();
    m_pictures.Clear();
}

void CComboPtr::SetSelection(int64_t index)
{
    if (static_cast<uint64_t>(index) >= m_items.GetCount())
        return;
    m_selection = index;
    SetText(m_items[static_cast<size_t>(index)]);
}

void CComboPtr::Select(const wxString& text)
{
    for (size_t i = 0; i < m_items.GetCount(); ++i)
        if (m_items[i] == text) {
            SetSelection(static_cast<int64_t>(i));
            return;
        }
}

void CComboPtr::SetText(const wxString& text)
{
    m_text = text;
    if (m_textElement)
        m_textElement->SetText(SplitColumn(text, true));
}

void CComboPtr::Show(bool show, wxWindow* host)
{
    m_textElement.Show(show, host);
    m_buttonElement.Show(show, host);
}

void CComboPtr::Enable(bool enable, wxWindow* host)
{
    m_textElement.Enable(enable, host);
    m_buttonElement.Enable(enable, host);
}

void CComboPtr::ShowPopup(wxWindow* host)
{
    PopupMenu(host, m_textElement ? m_textElement->GetAbsoluteRect() : wxRect());
}

void CComboPtr::PopupMenu(wxWindow* host, const wxRect& rect)
{
    if (!host)
        return;
    wxMenu menu;
    for (size_t i = 0; i < m_items.GetCount(); ++i) {
        const wxString label = SplitColumn(m_items[i], false);
        const int id = kComboFirstItemId + static_cast<int>(i);
        if (label.empty()) {
            menu.AppendSeparator();
        } else if (m_pictures[i].empty()) {
            menu.AppendCheckItem(id, label, wxString());
            if (label == m_text)
                menu.Check(id, true);
        } else {
            auto* item = new wxMenuItem(&menu, id, label);
            wxImage picture;
            if (CSkin::LoadImage(m_pictures[i], picture))
                item->SetBitmap(wxBitmap(picture, wxBITMAP_SCREEN_DEPTH));
            menu.Append(item);
        }
    }
    SetInPlaceEditing(true);
    m_buttonElement.Check(true, host);
    {
        CPushedHandler pushed(host, this);
        const wxPoint at = rect.IsEmpty() ? wxDefaultPosition : wxPoint(rect.x, rect.y + rect.height - 1);
        host->PopupMenu(&menu, at);
    }
    m_buttonElement.Check(false, host);
    SetInPlaceEditing(false);
    host->Refresh();
}

void CComboPtr::OnMenu(wxCommandEvent& event)
{
    SetSelection(event.GetId() - kComboFirstItemId);
}
