// The handler of the online-service account's engine account.
#include "web/login_notify.h"

#include "foundation/account.h"
#include "web/sign_up_thread.h"
#include "web/web_main_window.h"

namespace {

// Passes registration events to the base handler and then has the main window refresh its
// connection display. The window is looked up at each event and may be null, in which case the
// display is skipped but the account handling still runs.
void RefreshStatus(bool force)
{
    if (IWebMainWindow* window = GetWebMainWindow())
        window->RefreshStatus(force);
}

}  // namespace

void CLoginNotify::OnRegistered(const char* text, int newMessages, int oldMessages)
{
    CUser::OnRegistered(text, newMessages, oldMessages);
    RefreshStatus(true);
}

void CLoginNotify::OnUnregistered()
{
    CUser::OnUnregistered();
    RefreshStatus(false);
}

void CLoginNotify::OnRegistrationFailed(int registering, int code)
{
    if (IWebMainWindow* window = GetWebMainWindow())
        window->PostCommandInt(kCommandSignInFailed, code);
    CUser::OnRegistrationFailed(registering, code);
    // The contacts are reset before the refresh, which then finds them updated.
    m_account.ResetContacts();
    RefreshStatus(true);
}
