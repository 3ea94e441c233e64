// The Event header of a subscription's requests (RFC 6665 section 8.2.1).
#pragma once

#include <string>

namespace sipusage {

class SipMessage;

// Whether `request` carries an Event header naming package `event` (compared
// without case) with the id `id` (empty: the header has no id): the request
// belongs to the subscription of that package and id.
bool NamesSubscription(const SipMessage& request, const std::string& event, const std::string& id);

}  // namespace sipusage
