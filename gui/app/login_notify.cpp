// The online-service account's handler.
#include "app/login_notify.h"

#include "app/phone.h"
#include "app/phone_window.h"
#include "foundation/account.h"

namespace {

// Passes the service account's registration events on to CUser and has the main window refresh its
// sign-in display; without a phone or a window only the display step drops out.
IPhoneWindow* Window()
{
    CPhone* phone = GetPhone();
    return phone ? phone->GetWindow() : nullptr;
}

}  // namespace

void CLoginNotify::OnRegistered(const char* text, int newMessages, int oldMessages)
{
    CUser::OnRegistered(text, newMessages, oldMessages);
    if (IPhoneWindow* window = Window())
        window->RefreshStatus(true);
}

void CLoginNotify::OnUnregistered()
{
    CUser::OnUnregistered();
    if (IPhoneWindow* window = Window())
        window->RefreshStatus(false);
}

void CLoginNotify::OnRegistrationFailed(int registering, int code)
{
    if (IPhoneWindow* window = Window())
        window->OnSignInFailed(code);
    CUser::OnRegistrationFailed(registering, code);
    GetAccount().ResetContacts();
    // Asked for again, not reused from above, because the window's own handler and the base class
    // have run in between.
    if (IPhoneWindow* window = Window())
        window->RefreshStatus(true);
}
