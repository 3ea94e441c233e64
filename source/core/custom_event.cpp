// A function of the caller's, run by the event pump on the caller's thread.
#include "core/custom_event.h"

namespace vlm {

long CCustomEvent::Fire(CallManagerCallbacks*)
{
    return m_function ? m_function(m_userData) : 0;
}

}  // namespace vlm
