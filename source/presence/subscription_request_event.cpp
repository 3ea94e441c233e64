// The event that somebody asks to watch an account's presence.
#include "presence/subscription_request_event.h"

namespace vlm {

long CSubscriptionRequest::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnSubscriptionRequest)
        callbacks->OnSubscriptionRequest(m_user, m_subscriber, m_first.c_str(), m_second.c_str(), m_third.c_str());
    return 0;
}

}  // namespace vlm
