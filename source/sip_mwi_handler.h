// Message-summary subscriptions of the accounts (waiting voicemail).
#pragma once

#include "sip_client_sub_helper.h"

// See SipClientSubHelper for threads.
class SipMwiHandler : public SipClientSubHelper {
public:
    explicit SipMwiHandler(ApplEventQueue& queue);
};
