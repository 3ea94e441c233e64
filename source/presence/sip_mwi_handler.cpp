// Message-summary subscriptions of the accounts.
#include "presence/sip_mwi_handler.h"

SipMwiHandler::SipMwiHandler(ApplEventQueue& queue)
    : SipClientSubHelper(queue, "message-summary", "application/simple-message-summary")
{
}
