// The event that tells the GUI an account's presence publication was given up.
#include "presence/publication_failed_event.h"

namespace vlm {

long CPublicationFailed::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnPublicationFailed)
        callbacks->OnPublicationFailed(m_account);
    return 0;
}

}  // namespace vlm
