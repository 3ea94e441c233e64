// The sign-up and sign-in job.
#include "web/sign_up_thread.h"

#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/property_bag.h"
#include "foundation/tag_map.h"
#include "skin/command_events.h"
#include "web/web_deployment.h"

// Turns the reply to one sign-up or sign-in request into commands for the owner window. The base
// class makes the exchange; OnComplete then has SortReply translate status and document into an
// ordered list, which it posts.
CSignUpThread::CSignUpThread(wxWindow* owner, const wxString& login, const wxString& password,
                             const wxString& requestType)
    : CRequestThread(CWebDeployment::RequestUrl(), login, password, requestType), m_owner(owner)
{
}

bool CSignUpThread::OnComplete()
{
    wxWindow* owner = m_owner.Get();
    if (!owner)
        return false;
    // After release() the Event no longer owns its element, so the end of the vector does not
    // delete it.
    for (Event& event : SortReply())
        PostCommandEvent(owner, event.id, event.integer, event.element.release(), event.text);
    return false;
}

std::vector<CSignUpThread::Event> CSignUpThread::SortReply()
{
    std::vector<Event> events;
    // Sets both tags for every outcome; the branches for an existing account and a refusal then
    // overwrite {error_text}.
    SetFailureTags(GetStatus());
    if (GetStatus() != 200) {
        LogFormat(kLogDetail, "Failed to signup, http error: %i", static_cast<int>(GetStatus()));
        events.push_back({.id = kCommandSignInFailed, .integer = kSignInExchangeFailed});
        return events;
    }
    wxString status = ReadReplyStatus(GetDocument());
    if (status == kReplySuccess) {
        // The table's order is the order of the commands; kCommandSignedIn follows them, so the
        // account data is queued before the news of the sign-in.
        static constexpr struct {
            const char* name;
            int id;
        } kParts[] = {{"account", kCommandServiceAccount},
                      {"services", kCommandServiceLists},
                      {"countries", kCommandServiceCountries}};
        // Not null here: the status reads as "success" only under the root "response".
        wxXmlNode* root = GetReplyRoot();
        for (const auto& part : kParts) {
            wxXmlNode* element = CPropertyBag::FindChild(root, part.name);
            if (!element)
                continue;
            // From here the event owns the element; the reply dies with the job.
            root->RemoveChild(element);
            events.push_back({.id = part.id, .element = std::unique_ptr<wxXmlNode>(element)});
        }
        events.push_back({.id = kCommandSignedIn});
    } else if (status == kReplyExist) {
        SetTag("{error_text}", GetMessageText("error_already_exist", false));
        events.push_back({.id = kCommandGoToPanel, .text = kPanelSignUpExist});
    } else {
        SetTag("{error_text}", GetMessageText("error_authorization_failed", false));
        events.push_back({.id = kCommandSignInFailed, .integer = kSignInRefused});
    }
    return events;
}
