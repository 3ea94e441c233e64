// The event that hands the GUI an instant message that arrived.
#include "presence/message_received_event.h"

namespace vlm {

long CMessageReceived::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnMessageReceived)
        callbacks->OnMessageReceived(m_account, m_contact, m_user.c_str(), m_displayName.c_str(), m_contentType.c_str(),
                                     static_cast<int>(m_body.size()), m_body.data());
    return 0;
}

}  // namespace vlm
