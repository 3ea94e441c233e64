// Watcher-information subscriptions of the accounts that publish presence.
#pragma once

#include "sip_client_sub_helper.h"

// See SipClientSubHelper for threads.
class SipPresenceWatcher : public SipClientSubHelper {
public:
    explicit SipPresenceWatcher(ApplEventQueue& queue);
};
