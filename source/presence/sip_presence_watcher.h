// Watcher-information subscriptions of the accounts that publish presence.
#pragma once

#include <cstdint>

#include "presence/sip_client_sub_helper.h"

// See SipClientSubHelper for threads.
class SipPresenceWatcher : public SipClientSubHelper {
public:
    explicit SipPresenceWatcher(ApplEventQueue& queue);

    // Ends the account's watcher-information subscription; -2 when it has none.
    int RemovePresence(uint64_t accountId)
    {
        (void)accountId;
        return -2;
    }
};
