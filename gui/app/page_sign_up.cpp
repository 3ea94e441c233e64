// The sign-in page and its countdown.
#include "app/page_sign_up.h"

#include <wx/event.h>

#include "foundation/localisation.h"
#include "foundation/profile.h"
#include "foundation/tag_map.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/window.h"
#include "skin/window_utils.h"

namespace {

// Moves the sign-in form between its input, login and retry panels and counts down to the next
// attempt. ShowInput, ShowSigningIn and StartRetry each show one panel and settle which countdown
// the page holds. The countdown writes its number into the page, and at zero it detaches itself
// and posts the sign-in command to the page's parent. Page and countdown point at each other, so
// m_countdown has to be cleared or replaced whenever a countdown goes.
constexpr int kCommandCheck = 1217;
constexpr const char* kRetryText = "Static.SignUp.Retry";

}  // namespace

CDelaySignup::CDelaySignup(CPageSignUp* page, int count) : CWorkerTimer(1, count), m_page(page)
{
    // Shows the starting count without waiting a second for the first tick. OnTick uses m_page,
    // which is already set by now.
    OnTick();
}

void CDelaySignup::OnTick()
{
    const int64_t remaining = GetRemaining();
    // The tag must hold the new number before the text that shows it is fetched below.
    SetTagInt("{retry}", static_cast<int>(remaining));
    if (remaining != 0) {
        CElementRef text(m_page->GetSkin(), kRetryText);
        text.SetText(GetDialogText(kRetryText), m_page);
        return;
    }
    // The timer deletes itself after this tick, so the page must drop its pointer first; otherwise
    // the next SetRetryTimer would delete it a second time.
    m_page->ForgetRetryTimer();
    // Hidden meanwhile: the page waits in its retry panel until the form is shown again.
    if (m_page->IsShown())
        PostCommandInt(m_page->GetParent(), kCommandSignIn, 0);
}

CPageSignUp::CPageSignUp(CWindow* skin, wxWindow* parent)
    : CPagePhone(skin, parent),
      m_user(this, "SignUp.User"),
      m_password(this, "SignUp.Pass"),
      m_autoLogin(GetSkin(), "SignUp.Auto"),
      m_savePassword(GetSkin(), "SignUp.Save")
{
    Bind(wxEVT_SIZE, &CPageSignUp::OnSize, this);
    Bind(wxEVT_SET_CURSOR, &CPageSignUp::OnSetCursor, this);
    Bind(wxEVT_MENU, &CPageSignUp::OnMenu, this);
    Bind(wxEVT_BUTTON, &CPageSignUp::OnCheck, this, kCommandCheck);
    LoadNamedElementPicture(this, GetSkin(), "SignUp.Avatar", wxString(), "SignUp.Avatar.png");
    FocusForm();
}

CPageSignUp::~CPageSignUp()
{
    // A countdown outliving its page would tick into a deleted window.
    SetRetryTimer(nullptr);
}

void CPageSignUp::FocusForm()
{
    FocusFirstChild(this, true);
}

void CPageSignUp::ExchangeProfile(CProfile& profile, bool toControls)
{
    if (toControls) {
        if (m_user)
            m_user->SetValue(profile.GetPhone());
        if (m_password)
            m_password->SetValue(profile.GetPassword());
        m_autoLogin.Check(profile.autoLogin.Get(), this);
        m_savePassword.Check(profile.savePassword.Get(), this);
        return;
    }
    // A field or check the skin lacks is skipped, so the profile keeps its earlier value for it.
    if (m_user)
        profile.phone = m_user->GetValue();
    if (m_password)
        profile.password = m_password->GetValue();
    if (m_autoLogin)
        profile.autoLogin = m_autoLogin.IsChecked();
    if (m_savePassword)
        profile.savePassword = m_savePassword.IsChecked();
}

void CPageSignUp::EnableInput(bool enable)
{
    if (m_user)
        m_user->Enable(enable);
    if (m_password)
        m_password->Enable(enable);
    m_autoLogin.Show(enable, this);
    m_savePassword.Show(enable, this);
    Refresh(false);
}

void CPageSignUp::ShowPanels(bool input, bool login, bool retry)
{
    SetNamedElementVisible(this, GetSkin(), "Input", input);
    SetNamedElementVisible(this, GetSkin(), "Login", login);
    SetNamedElementVisible(this, GetSkin(), "Retry", retry);
}

void CPageSignUp::ShowSigningIn(CProfile& profile)
{
    ExchangeProfile(profile, false);
    EnableInput(false);
    ShowPanels(false, true, false);
    FocusForm();
    SetRetryTimer(nullptr);
}

void CPageSignUp::ShowInput(CProfile& profile, bool clearPassword)
{
    EnableInput(true);
    ExchangeProfile(profile, true);
    ShowPanels(true, false, false);
    // Done after the fill, which would put the password back. The profile keeps its copy until the
    // form is next read into it.
    if (clearPassword && m_password)
        m_password->SetValue(wxString());
    FocusForm();
    SetRetryTimer(nullptr);
}

void CPageSignUp::StartRetry(CProfile& /*profile*/)
{
    SetRetryTimer(new CDelaySignup(this, kSignUpRetryTicks));
    ShowPanels(false, false, true);
}

void CPageSignUp::SetRetryTimer(CDelaySignup* countdown)
{
    // Passing the countdown already held must not delete it and then keep the dead pointer.
    if (countdown == m_countdown)
        return;
    delete m_countdown;
    m_countdown = countdown;
}

void CPageSignUp::OnCheck(wxCommandEvent& event)
{
    CElementRef clicked(TElement<CWindow>(event).Get());
    // The event supplies the clicked element, so one handler can flip whichever check sent the
    // command.
    clicked.Check(!clicked.IsChecked(), this);
}
