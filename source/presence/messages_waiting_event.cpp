// The event that tells the GUI what an account's mailbox holds.
#include "presence/messages_waiting_event.h"

namespace vlm {

long CMessagesWaiting::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnMessagesWaiting)
        callbacks->OnMessagesWaiting(m_user, m_waiting, m_new, m_old, m_urgentNew, m_urgentOld,
                                     m_account.empty() ? nullptr : m_account.c_str());
    return 0;
}

}  // namespace vlm
