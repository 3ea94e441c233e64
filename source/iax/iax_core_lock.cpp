// The IAX2 core lock.
#include "iax/iax_core_lock.h"

std::mutex& iax_core_mutex()
{
    // Made on first use, so that callers running during static initialisation find it.
    static std::mutex mutex;
    return mutex;
}
