// The event that an accepted watcher's subscription to an account has ended.
#include "presence/subscription_terminated_event.h"

namespace vlm {

long CSubscriptionTerminated::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnSubscriptionTerminated)
        callbacks->OnSubscriptionTerminated(m_user, m_subscriber, m_text.c_str());
    return 0;
}

}  // namespace vlm
