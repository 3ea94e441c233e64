// Transfers and redirections of SIP calls.
#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/client_invite_session.h"

void SipCallManager::onRedirected(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response)
{
    // Only a temporary move is reported; the GUI decides whether to call the
    // new address. The call itself ends through the failure that follows.
    if (response.StatusCode() != 302)
        return;
    Guarded("onRedirected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        // A 3xx makes no dialog: the call is the one whose INVITE it answers.
        SipCall* call = FindCallForResponse(handle, &response);
        if (!call)
            return;
        const std::vector<sipusage::NameAddr> contacts = response.Contacts();
        if (contacts.empty())
            return;
        const sipusage::NameAddr& contact = contacts.front();
        const std::string& user = contact.Uri().User();
        const std::string display = contact.DisplayName().empty() ? user : contact.DisplayName();
        const std::string address = contact.Uri().Aor();
        auto* record = new sMessageData_tag;
        record->type = EVENT_CALL_REDIRECTED;
        record->a1 = call->GetHandle();
        record->a3 = cell::Text(display);
        record->a4 = cell::Text(user);
        record->a5 = cell::Text(address);
        m_eventQueue.PostMessage(record);
        KQ_INFO("Redirected to " << display << " (" << user << "), " << address);
    });
}
