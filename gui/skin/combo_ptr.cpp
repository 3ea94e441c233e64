// The pop-up form of the skinned combo.
#include "skin/combo_ptr.h"

#include <wx/bitmap.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "skin/skin.h"

namespace {

// Menu ids of the items: far from every command id of the skin.
constexpr int kFirstItemId = 30000;

}  // namespace

CComboPtr::CComboPtr(CWindow* /*text*/, CWindow* /*button*/) {}

void CComboPtr::AddItem(const wxString& text, const wxString& second, const wxString& picture)
{
    m_items.push_back({second.empty() ? text : text + "\t" + second, picture});
}

void CComboPtr::SetSelection(int index)
{
    if (index >= 0 && index < GetCount())
        m_selection = index;
}

wxString CComboPtr::GetValue(int column) const
{
    if (m_selection < 0 || m_selection >= GetCount())
        return wxString();
    const wxString& text = m_items[m_selection].text;
    return column == 0 ? text.BeforeFirst('\t') : text.AfterFirst('\t');
}

bool CComboPtr::PopupMenu(wxWindow* parent, const wxRect& rect)
{
    if (!parent || m_items.empty())
        return false;
    wxMenu menu;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The first column alone: a tab in a menu label would read as an accelerator.
        auto* item = new wxMenuItem(&menu, kFirstItemId + static_cast<int>(i), m_items[i].text.BeforeFirst('\t'));
        wxImage picture;
        if (!m_items[i].picture.empty() && CSkin::LoadImage(m_items[i].picture, picture))
            item->SetBitmap(wxBitmap(picture));
        menu.Append(item);
    }
    int chosen = parent->GetPopupMenuSelectionFromUser(menu, rect.GetBottomLeft());
    if (chosen < kFirstItemId || chosen >= kFirstItemId + GetCount())
        return false;
    m_selection = chosen - kFirstItemId;
    return true;
}
