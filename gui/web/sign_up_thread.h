// The sign-up and sign-in job: one request, and the reply sorted into command events for the window that asked.
#pragma once

#include <wx/string.h>
#include <wx/window.h>
#include <wx/xml/xml.h>

#include <memory>
#include <vector>

#include "web/request_thread.h"
#include "web/skinned_window_ref.h"

// The commands posted to the owner, in the order of a successful reply.
inline constexpr int kCommandServiceAccount = 1149;    // a detached "account" element
inline constexpr int kCommandServiceLists = 1150;      // a detached "services" element
inline constexpr int kCommandServiceCountries = 1151;  // a detached "countries" element
inline constexpr int kCommandSignedIn = 1102;
inline constexpr int kCommandGoToPanel = 1183;         // the panel's name
inline constexpr int kCommandSignInFailed = 1101;      // one of the two integers below
inline constexpr long kSignInRefused = 0;
inline constexpr long kSignInExchangeFailed = 1;
// The sign-up wizard's panel for an account that exists already.
inline constexpr const char* kPanelSignUpExist = "Wizard.SignUp.Exist";

// Made and completed on the GUI thread; Run (the base's) on its worker.
class CSignUpThread : public CRequestThread {
public:
    // One command for the owner: the id with its integer, its text or a
    // detached reply element, which the receiver of the event deletes.
    struct Event {
        int id = 0;
        long integer = 0;
        wxString text;
        std::unique_ptr<wxXmlNode> element;
    };

    // `requestType` is kRequestRegister (the sign-up wizard) or kRequestLogin
    // (the main window); the events go to `owner`.
    CSignUpThread(wxWindow* owner, const wxString& login, const wxString& password, const wxString& requestType);

    // Queues the events on the owner while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // The events the reply makes, in order, after setting {error_code} and
    // {error_text} for the owner's texts. GUI thread.
    std::vector<Event> SortReply();

private:
    CSkinnedWindowRef m_owner;
};
