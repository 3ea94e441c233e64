// The event that tells the GUI an instant message was delivered.
#include "presence/message_sent_event.h"

namespace vlm {

long CMessageSent::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnMessageSent)
        callbacks->OnMessageSent(m_account, m_contact, m_message, static_cast<int>(m_text.size()), m_text.c_str());
    return 0;
}

}  // namespace vlm
