// The event that tells the GUI a contact's presence subscription is being retried.
#include "presence/contact_retrying_event.h"

namespace vlm {

long CContactRetrying::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnContactRetrying)
        callbacks->OnContactRetrying(m_account, m_contact);
    return 0;
}

}  // namespace vlm
