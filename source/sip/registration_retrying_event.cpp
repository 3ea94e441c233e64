// The event that an account will try its registration again.
#include "sip/registration_retrying_event.h"

namespace vlm {

long CRegistrationRetrying::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnUserRegistrationRetrying)
        callbacks->OnUserRegistrationRetrying(m_accountId, m_registering, m_seconds);
    return 0;
}

}  // namespace vlm
