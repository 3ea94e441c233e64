// Filling the active-calls list from the phone model.
#include "app/active_list.h"

#include "app/call.h"
#include "app/phone.h"
#include "skin/skin.h"

namespace {

// Rebuilds the active-calls rows from the phone model, group by group, as far as the skin supplies
// dialogs for them. The current call goes in first, then AddCalls handles the ringing, held and
// fax lists alike. A missing heading dialog drops just the heading.
bool SkinHas(const wxString& dialog)
{
    return CSkin::FindWindow(dialog) != nullptr;
}

}  // namespace

size_t CActiveList::Fill(CPhone& phone, wxWindow* host)
{
    // Read before Clear, which empties the list, and put back once the rows exist again.
    int64_t selected = GetSelection(false);
    Clear();
    if (CCall* current = phone.GetCurrentCall()) {
        if (SkinHas("Anchor.Call"))
            Append(new CEntrySkin("Anchor.Call", wxString()));
        AddEntry(current, "Active.Call.Normal", "Active.Call.Active");
        Refresh(host, true);
    }
    AddCalls(phone.GetWaitingCalls(), "Anchor.Ring", "Active.Ring.Normal", "Active.Ring.Active");
    AddCalls(phone.GetHeldCalls(), "Anchor.Hold", "Active.Hold.Normal", "Active.Hold.Active");
    AddCalls(phone.GetFaxCalls(), "Anchor.Fax", "Active.Fax.Normal", "Active.Fax.Active");
    size_t count = GetCount();
    if (count)
        Select(selected, false);
    else if (SkinHas("Anchor.None"))
        Append(new CEntrySkin("Anchor.None", wxString()));
    return count;
}

void CActiveList::AddCalls(const CCallList& calls, const wxString& anchor, const wxString& normal,
                           const wxString& active)
{
    if (!calls.GetCount())
        return;
    if (SkinHas(anchor))
        Append(new CEntrySkin(anchor, wxString()));
    // A heading appended above stays even without call rows and counts in Fill's result.
    if (!SkinHas(normal))
        return;
    for (size_t i = 0; i < calls.GetCount(); ++i)
        AddEntry(calls.Item(i), normal, active);
}
