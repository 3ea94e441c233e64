// Which account a request from outside is meant for, and what a closed
// connection means for the accounts that used it.
#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"

namespace {

using sipusage::EqualsNoCase;

}  // namespace

// Rules run from strictest to loosest, and the first account that fits wins: the whole To URI,
// then the To host with either user part, then the top Via host, then the user name alone. The
// pointer leads into m_users, so the caller must hold the users lock for as long as it uses it.
SipUser* SipCallManager::MatchUser(const sipusage::SipMessage& request)
{
    sipusage::SipUri requestUri;
    request.GetRequestUri(requestUri);
    sipusage::NameAddr to;
    bool hasTo = request.GetTo(to);
    const sipusage::SipUri& toUri = to.Uri();
    // User parts compare once unescaped (RFC 3261 19.1.4): "%61lice" is alice.
    const std::string requestUser = sipusage::Unescape(requestUri.User());
    const std::string toUser = sipusage::Unescape(toUri.User());

    if (hasTo) {
        for (auto& [id, user] : m_users) {
            if (toUri.Equivalent(user.GetAor().Uri())) {
                KQ_DEBUG("User matched by To: uri " << toUri.ToString() << " = " << user.GetAor().ToString());
                return &user;
            }
        }
        for (auto& [id, user] : m_users) {
            const sipusage::SipUri& aor = user.GetAor().Uri();
            if (EqualsNoCase(aor.Host(), toUri.Host()) &&
                (EqualsNoCase(sipusage::Unescape(aor.User()), requestUser) ||
                 EqualsNoCase(sipusage::Unescape(aor.User()), toUser))) {
                KQ_DEBUG("User matched by RURI/to user w/ To host: RURI= " << requestUri.ToString() << " To: "
                                                                          << toUri.ToString() << " User: "
                                                                          << user.GetAor().ToString());
                return &user;
            }
        }
    }
    // The top Via names the last hop, so this catches requests sent straight from the account's
    // own host whatever To says.
    sipusage::ViaHeader via;
    if (request.GetTopVia(via)) {
        for (auto& [id, user] : m_users) {
            const sipusage::SipUri& aor = user.GetAor().Uri();
            if (EqualsNoCase(sipusage::Unescape(aor.User()), requestUser) && EqualsNoCase(aor.Host(), via.Host())) {
                KQ_DEBUG("User matched by RURI and host " << via.Host() << " : " << user.GetAor().ToString());
                return &user;
            }
        }
    }
    // No host is compared here. When two accounts share a user name, the one that comes first in
    // m_users gets the request, which is why this rule stands last.
    for (auto& [id, user] : m_users) {
        if (EqualsNoCase(user.GetUserName(), requestUser)) {
            KQ_DEBUG("User matched by id: " << user.GetUserName());
            return &user;
        }
    }
    return nullptr;
}

std::shared_ptr<sipusage::UserProfile> SipCallManager::SelectUserProfile(const sipusage::SipMessage& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    try {
        if (SipUser* user = MatchUser(request)) {
            user->UpdateContact();
            return user->GetProfile();
        }
    } catch (const BaseException& e) {
        // A failure in matching or in UpdateContact is reported and then falls through, so the
        // request still gets the master profile.
        SendError(e);
    }
    KQ_DEBUG("User not found; returning master profile");
    return m_masterProfile;
}

void SipCallManager::onConnectionTerminated(const sipusage::TransportTuple& flow)
{
    Guarded("onConnectionTerminated", [&] {
        KQ_DEBUG("Got connection terminated message for " << flow.ToString());
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        for (auto& [id, user] : m_users) {
            if (user.GetTransportType() != flow.transport)
                continue;
            const sipusage::SipUri& aor = user.GetAor().Uri();
            unsigned aorPort = aor.Port() ? aor.Port() : 0;
            // An address without a port stands for the transport's default port; one that names
            // 5080 fits only a flow on port 5080.
            bool portMatches = aorPort == flow.port || (aorPort == 0 && flow.port == DefaultPort(flow.transport));
            // These two tests only choose which debug line is written; the refresh below does not
            // depend on them.
            if (user.GetRegistrationSource() == flow)
                KQ_DEBUG("Matched user's source tuple, aor= " << user.GetAor().ToString());
            else if (portMatches && EqualsNoCase(aor.Host(), flow.address))
                KQ_DEBUG("Matched user aor= " << user.GetAor().ToString());
            // Every registered account of the transport refreshes: the
            // closed connection may have been the one it was reached on.
            if (user.GetRegistrationState() == User::kRegistered) {
                KQ_DEBUG("Forcing refresh...");
                user.Register();
            }
        }
    });
}
