// The event that tells the GUI an account's presence is published.
#include "presence/publication_succeeded_event.h"

namespace vlm {

long CPublicationSucceeded::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnPublicationSucceeded)
        callbacks->OnPublicationSucceeded(m_account);
    return 0;
}

}  // namespace vlm
