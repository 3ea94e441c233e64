// The event that tells the GUI an instant message was not delivered.
#include "presence/message_failed_event.h"

namespace vlm {

long CMessageFailed::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnMessageFailed)
        callbacks->OnMessageFailed(m_account, m_contact, m_message, static_cast<int>(m_text.size()), m_text.c_str(),
                                   m_cause);
    return 0;
}

}  // namespace vlm
