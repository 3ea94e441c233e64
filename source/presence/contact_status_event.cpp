// The event that tells the GUI a watched contact's presence.
#include "presence/contact_status_event.h"

namespace vlm {

long CContactStatus::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnContactStatus)
        callbacks->OnContactStatus(m_account, m_contact, m_status, m_note.c_str());
    return 0;
}

}  // namespace vlm
