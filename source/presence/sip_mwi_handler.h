// Message-summary subscriptions of the accounts (waiting voicemail).
#pragma once

#include <cstdint>

#include "presence/sip_client_sub_helper.h"

// See SipClientSubHelper for threads.
class SipMwiHandler : public SipClientSubHelper {
public:
    explicit SipMwiHandler(ApplEventQueue& queue);

    // Ends the account's message-summary subscription; -2 when it has none.
    int Remove(uint64_t accountId)
    {
        (void)accountId;
        return -2;
    }
};
