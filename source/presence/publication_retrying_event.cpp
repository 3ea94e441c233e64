// The event that tells the GUI an account's presence publication is being retried.
#include "presence/publication_retrying_event.h"

namespace vlm {

long CPublicationRetrying::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnPublicationRetrying)
        callbacks->OnPublicationRetrying(m_account);
    return 0;
}

}  // namespace vlm
