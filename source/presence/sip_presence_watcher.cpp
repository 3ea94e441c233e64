// Watcher-information subscriptions of the accounts that publish presence.
#include "presence/sip_presence_watcher.h"

SipPresenceWatcher::SipPresenceWatcher(ApplEventQueue& queue)
    : SipClientSubHelper(queue, "presence.winfo", "application/watcherinfo+xml")
{
}
