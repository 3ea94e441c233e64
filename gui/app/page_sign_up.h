// The sign-in page: the form for the online account service, the running attempt, and the countdown to
// the next attempt after one that could not reach the service.
#pragma once

#include <wx/textctrl.h>

#include "app/page_phone.h"
#include "foundation/worker_thread.h"
#include "skin/element_ref.h"
#include "skin/native_ref.h"

class CProfile;
class CPageSignUp;

// The command that signs in; the countdown posts it to the main window when it runs out.
inline constexpr int kCommandSignIn = 1002;
// Ticks of the countdown after a failed attempt, one a second.
inline constexpr int kSignUpRetryTicks = 30;

// GUI thread. Deletes itself after its last tick; the page deletes it earlier
// when it leaves the countdown.
class CDelaySignup : public CWorkerTimer {
public:
    // Starts ticking once a second and shows the first count at once.
    CDelaySignup(CPageSignUp* page, int count);

protected:
    // Shows the ticks left in "Static.SignUp.Retry"; the last tick asks the
    // main window to sign in again while the page is shown.
    void OnTick() override;

private:
    CPageSignUp* m_page;
};

// GUI thread; a child of the main window. The main window decides what the page shows and when.
class CPageSignUp : public CPagePhone {
public:
    CPageSignUp(CWindow* skin, wxWindow* parent);
    ~CPageSignUp() override;

    // The form to the profile (false) or from it (true): login, password and the two checks.
    void ExchangeProfile(CProfile& profile, bool toControls);
    // The fields editable or not, the checks shown or not.
    void EnableInput(bool enable);
    // Takes the form into the profile and shows the "Login" panel; ends a countdown.
    void ShowSigningIn(CProfile& profile);
    // The form from the profile on the "Input" panel; ends a countdown.
    void ShowInput(CProfile& profile, bool clearPassword);
    // The "Retry" panel and a new countdown of kSignUpRetryTicks seconds.
    void StartRetry(CProfile& profile);
    // Makes `countdown` the page's own, deleting (and so stopping) the one before.
    void SetRetryTimer(CDelaySignup* countdown);
    CDelaySignup* GetRetryTimer() const { return m_countdown; }

private:
    // The countdown ran out and deletes itself.
    friend class CDelaySignup;
    void ForgetRetryTimer() { m_countdown = nullptr; }
    void ShowPanels(bool input, bool login, bool retry);
    void FocusForm();
    void OnCheck(wxCommandEvent& event);

    TNative<wxTextCtrl> m_user;
    TNative<wxTextCtrl> m_password;
    CElementRef m_autoLogin;
    CElementRef m_savePassword;
    CDelaySignup* m_countdown = nullptr;
};
