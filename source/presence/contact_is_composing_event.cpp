// The event that tells the GUI whether a chat peer is typing.
#include "presence/contact_is_composing_event.h"

namespace vlm {

long CContactIsComposing::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnContactIsComposing)
        callbacks->OnContactIsComposing(m_account, m_contact, m_user.c_str(), m_displayName.c_str(), m_state,
                                        m_contentType.c_str(), m_lastActive.c_str());
    return 0;
}

}  // namespace vlm
