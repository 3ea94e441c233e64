// The incoming-call prompt.
#include "dialogs/answer_dlg.h"

#include "app/call.h"
#include "bindings/wrapper_imp.h"
#include "foundation/person.h"
#include "foundation/tag_map.h"
#include "skin/bitmap.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin/window.h"

namespace {

// Escape and Return post nothing: the call is answered by its buttons only.
constexpr int kNoCommand = 0;

}  // namespace

CAnswerDlg::CAnswerDlg(CWindow* skin, wxWindow* parent, CCall* call)
    : CSkinnedDlg(skin, parent, wxID_ANY, wxEmptyString, wxNO_BORDER | wxFRAME_SHAPED), m_pump(this)
{
    SetEscapeId(kNoCommand);
    SetAffirmativeId(kNoCommand);
    for (int id = kCommandIncomingVideo; id <= kCommandIncomingVoiceMail; ++id)
        Bind(wxEVT_BUTTON, &CSkinnedDlg::OnEndModalCommand, static_cast<CSkinnedDlg*>(this), id);
    Bind(wxEVT_TIMER, &CAnswerDlg::OnTimer, this, m_pump.GetId());
    m_pump.StartOnce(kAnswerPumpMilliseconds);

    wxString name = call->GetName();
    wxString number = call->GetNumber();
    if (name != number)
        name += " (" + number + ")";
    wxString account = call->GetAccountName();
    SetTag("{name}", name);
    SetTag("{phone}", number);
    SetTag("{account}", account);

    CWindow* root = GetSkin();
    CPerson* contact = call->GetContact();
    TElement<CWindow>(root, "Incoming.Name", name);
    TElement<CWindow>(root, "Incoming.Phone", number);
    if (contact)
        TElement<CWindow>(root, "Incoming.Label", contact->GetDisplayWithPhone());
    TElement<CWindow>(root, "Incoming.Account", account);
    if (TElement<CBitmap> picture(root, "Incoming.Large"); picture && contact)
        LoadElementPicture(this, picture, contact->avatar.Get(), wxEmptyString);
}

CAnswerDlg::~CAnswerDlg()
{
    m_pump.Stop();
}

void CAnswerDlg::OnTimer(wxTimerEvent& /*event*/)
{
    ProcessEngineEvents();
    // The next run is counted from the end of this one. A repeating timer counts from
    // its start: once a run takes longer than the interval the timer is always due, and
    // the loop never reaches its idle time, where the posted buttons and keys run.
    m_pump.StartOnce(kAnswerPumpMilliseconds);
}
