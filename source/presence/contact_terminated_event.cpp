// The event that tells the GUI a contact's presence subscription ended for good.
#include "presence/contact_terminated_event.h"

namespace vlm {

long CContactTerminated::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnContactTerminated)
        callbacks->OnContactTerminated(m_account, m_contact, m_code, m_text.c_str());
    return 0;
}

}  // namespace vlm
