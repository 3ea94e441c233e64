// The phone-number pop-up.
#include "skin/phone_number_menu.h"

#include "foundation/text_utils.h"
#include "skin/combo_ptr.h"
#include "skin/host_trees.h"
#include "skin/window.h"

namespace {

// The last anchor given; a window that asks again without one reuses it. GUI thread.
CWindow* g_anchor = nullptr;

}  // namespace

wxString ShowPhoneNumberMenu(wxWindow* parent, CWindow* anchor, const PersonNumbers& person)
{
    if (anchor)
        g_anchor = anchor;
    else
        // The remembered anchor only while it is still part of the parent's tree.
        g_anchor = FindLiveElement(parent, g_anchor);
    CComboPtr list;
    const struct {
        wxString label;
        const wxString& number;
    } rows[] = {
        {IsValidEmail(person.phone) ? "Kavrin" : "Primary", person.phone},
        {"Work phone", person.work},
        {"Home phone", person.home},
        {"Cell phone", person.cell},
    };
    for (const auto& row : rows)
        if (!row.number.empty())
            list.AddItem(row.label + " " + row.number, row.number);
    if (list.GetCount() == 0)
        return wxString();
    if (list.GetCount() == 1) {
        list.SetSelection(0);
        return list.GetValue(true);
    }
    // Nothing is selected before: dismissing the menu leaves the value empty.
    list.PopupMenu(parent, g_anchor ? g_anchor->GetAbsoluteRect() : wxRect());
    return list.GetValue(true);
}
