// Account error rows.
#include "app/entry_account_error.h"

#include "app/phone.h"
#include "foundation/account.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "skin/window.h"

namespace {

// The tags are global: every row sets its own before its texts are expanded,
// or a row would show the account of the row built last.
void SetAccountTags(const CAccount& account)
{
    const long code = account.GetRegistrationError();
    SetTag("{tag}", wxString::Format("cause_code_%ld", code));
    SetTag("{account}", account.GetName());
    SetTag("{error_code}", wxString::Format("%ld", code));
    SetTag("{error_text}", GetCauseText(static_cast<int>(code), false));
}

bool IsKnown(const CAccount* account)
{
    CPhone* phone = GetPhone();
    return account && phone && phone->IsKnownAccount(account);
}

}  // namespace

CEntryAccountError::CEntryAccountError(CAccount* account, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_account(account)
{
    if (!IsKnown(account)) {
        Log("Invalid account in account entry error", kLogDetail);
        m_account = nullptr;
        return;
    }
    SetAccountTags(*account);
    if (CWindow* normal = GetNormalWindow())
        normal->LoadTexts();
    if (GetActiveWindow() && GetActiveWindow() != GetNormalWindow())
        GetActiveWindow()->LoadTexts();
}

void CEntryAccountError::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    // An account the model forgot since the fill counts as one that is trying again.
    const long seconds = IsKnown(m_account) ? m_account->GetRetrySeconds() : 0;
    ShowElement("Error.Trying", seconds == 0);
    if (CWindow* retry = GetSkin() ? GetSkin()->FindChild("Error.Retry") : nullptr) {
        if (seconds != 0) {
            SetAccountTags(*m_account);
            SetTagInt("{retry}", static_cast<int>(seconds));
            retry->LoadTexts();
        }
    }
    ShowElement("Error.Retry", seconds != 0);
    CEntrySkin::Draw(dc, rect, clip);
}
