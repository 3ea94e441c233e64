// Rows of the active-calls list.
#include "app/entry_active.h"

#include "app/call.h"
#include "app/phone.h"
#include "foundation/person.h"
#include "skin/slider.h"
#include "skin/window.h"

namespace {

// The buttons of a row that act on a call in progress.
const char* const kCallButtons[] = {"Active.Menu", "Active.Hold", "Active.Transfer", "Active.Conference"};

void SetSlider(CWindow* root, const wxString& name, long value)
{
    // The cast also yields null for an element of that name that is no slider, so a skin may leave
    // the slider out or use another kind of element.
    if (auto* slider = root ? dynamic_cast<CSlider*>(root->FindChild(name)) : nullptr)
        slider->SetValue(value);
}

}  // namespace

CEntryActive::CEntryActive(CCall* call, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_call(call)
{
    // A null call counts as not established. Setting the buttons already copies the normal look
    // from the skin, so these rows pay for their copy when created and not at the first draw.
    bool established = call && call->IsEstablished();
    for (const char* name : kCallButtons)
        EnableElement(name, established);
    if (CPhone* phone = GetPhone()) {
        SetSlider(GetLook(), "Volume.Microphone", phone->GetOptions().audio.inputVolume);
        SetSlider(GetLook(), "Volume.Speaker", phone->GetOptions().audio.outputVolume);
    }
}

void CEntryActive::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    CPhone* phone = GetPhone();
    // The pointer is looked up among the phone's line calls before it is first dereferenced,
    // because the call may have ended since the list was filled.
    if (!phone || !phone->HasLineCall(m_call))
        return;
    SetText("Active.Name", m_call->GetName());
    SetText("Active.Info", m_call->GetFaxStatus());
    SetText("Active.Phone", m_call->GetNumber());
    SetText("Active.Codec", m_call->GetCodecName());
    SetText("Active.Status", m_call->GetStateText());
    SetText("Active.Duration", m_call->GetDuration());
    SetText("Active.Account", m_call->GetAccountName());
    CEntrySkin::Draw(dc, rect, clip);
    if (CPerson* contact = m_call->GetContact())
        if (!SetImage(dc, "Active.Large", m_picture, contact->avatar.Get()))
            contact->avatar = wxString();
}
