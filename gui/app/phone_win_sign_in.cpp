// The main window's sign-in to the account service: the sign-in command, its
// outcome, sign-out, and the sign-in page giving way to the other pages.
#include "app/page_sign_up.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "foundation/contact.h"
#include "foundation/profile.h"
#include "web/sign_up_thread.h"
#include "web/web_deployment.h"

namespace {

// The first contact of an empty address book after sign-in.
constexpr const char* kTestCallName = "Kavrin Test Call";

}  // namespace

// Takes the main window through signing in to the service and out again. The sign-in command
// either submits the page that is already shown or opens it, and goes straight on when the event
// asks for it and CanSignInAutomatically finds a complete stored login. StartLogin passes the
// profile on; a failure is posted as a command with a code, and OnSignUpFailed sorts codes into
// asking the user again or retrying. Success prepares the contacts and privacy rules and leaves
// the sign-in page.
bool CanSignInAutomatically(const CProfile& profile)
{
    return !profile.dontSignup.Get() && profile.autoLogin.Get() && profile.savePassword.Get() &&
           !profile.GetPhone().empty() && !profile.GetPassword().empty();
}

CPageSignUp* CPhoneWin::GetSignUpPage() const
{
    return static_cast<CPageSignUp*>(m_pageSignUp);
}

void CPhoneWin::StartLogin(CProfile& profile)
{
    if (!StartServiceLogin(profile, this))
        PostCommandInt(kCommandSignInFailed, kSignInExchangeFailed);
}

void CPhoneWin::OnSignIn(wxCommandEvent& event)
{
    CPageSignUp* page = GetSignUpPage();
    if (!page)
        return;
    CProfile& profile = m_model->GetOptions().profile;
    // With saving turned off, a password still held in the profile is dropped before either branch
    // below runs.
    if (!profile.savePassword.Get())
        profile.password = wxString();
    // The same command has two meanings: with the page on screen it submits the input, otherwise
    // it opens the page.
    if (page->IsShown()) {
        page->ShowSigningIn(profile);
        m_model->SaveConfig();
        StartLogin(profile);
        return;
    }
    ShowPage(page);
    // A number of 0 in the event keeps the page waiting for the user even when the stored login is
    // complete.
    if (event.GetInt() != 0 && CanSignInAutomatically(profile)) {
        page->ShowInput(profile, false);
        page->ShowSigningIn(profile);
        StartLogin(profile);
        return;
    }
    page->ShowInput(profile, !profile.savePassword.Get());
    // Cleared only after CanSignInAutomatically has read it, so the flag holds back this automatic
    // sign-in but not the next one.
    profile.dontSignup = false;
    m_model->SaveConfig();
}

void CPhoneWin::OnSignOut(wxCommandEvent& event)
{
    CSpecialAcc& account = m_model->GetOptions().specialAccount;
    account.Unregister();
    account.name = wxString();
    // The event is passed on unchanged, so its number also decides here whether a stored login is
    // used at once.
    OnSignIn(event);
}

void CPhoneWin::OnSignInSucceeded(wxCommandEvent& /*event*/)
{
    COptions& options = m_model->GetOptions();
    CContacts& contacts = m_model->GetContacts();
    if (contacts.GetCount() == 0) {
        auto* contact = new CContact;
        contact->ident = 0;
        contact->phone = CWebDeployment::Get().testCallAddress;
        contact->display = kTestCallName;
        contact->account = options.specialAccount.GetName();
        m_model->AddContact(contact);
        m_model->LoadSaveContacts(true, false);
    }
    if (m_pageSignUp)
        m_pageSignUp->Hide();
    ShowStartPage();
    RefreshStatus(false);
    // Only the offline state is replaced; a state such as away or busy survives the sign-in.
    if (options.profile.GetState() == kStateOffline)
        SetStatus(kStateOnline, false);
    // Runs after the test contact was added, so that contact is covered too, and before the rules
    // go to the download.
    m_model->GetPrivacyRules().AddMissingRules(contacts);
    options.specialAccount.DownloadPrivacyRules(m_model->GetPrivacyRules());
    options.specialAccount.UploadProfile(options.profile);
    if (options.contactServers.persistKavrin.Get())
        options.specialAccount.DownloadContacts(contacts);
}

void CPhoneWin::OnSignInPageDone(wxCommandEvent& /*event*/)
{
    if (!m_pageSignUp || !m_pageSignUp->IsShown())
        return;
    m_pageSignUp->Hide();
    // A call in progress takes precedence over the start page.
    if (m_model->GetActiveCount() != 0 && m_pageActive)
        ShowPage(m_pageActive);
    else
        ShowStartPage();
}

void CPhoneWin::OnSignUpAbort(wxCommandEvent& /*event*/)
{
    if (CPageSignUp* page = GetSignUpPage())
        page->ShowInput(m_model->GetOptions().profile, false);
}

void CPhoneWin::OnSignUpFailed(wxCommandEvent& event)
{
    CProfile& profile = m_model->GetOptions().profile;
    CPageSignUp* page = GetSignUpPage();
    // A refusal needs new input from the user; any other code, such as kSignInExchangeFailed,
    // leads to a retry with the same profile.
    if (event.GetInt() == kSignInRefused) {
        ShowError("error_signup", true);
        if (page)
            page->ShowInput(profile, false);
        return;
    }
    if (page)
        page->StartRetry(profile);
}

void CPhoneWin::OnSignInFailed(int code)
{
    PostCommandInt(kCommandSignInFailed, code);
}
