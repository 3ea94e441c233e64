// When the usages that hold something for a granted time (registrations,
// publications, subscriptions) refresh it, and what a failure response asks
// of their next try.
#pragma once

#include <cstdint>
#include <optional>

namespace sipusage {

class SipMessage;

// Seconds after a grant of `granted` seconds at which the refresh goes out:
// 90 % of the time, but at least 5 s before expiry, and never sooner than 1 s.
uint32_t RefreshDelaySeconds(uint32_t granted);

// The seconds a response's Retry-After asks for (its leading number, comment
// and parameters aside); -1 when it has none that reads.
int RetryAfterSeconds(const SipMessage& response);

// The Min-Expires of a 423 when it is more than `requested`: the expiry to
// ask for next. None when it names no longer one.
std::optional<uint32_t> RaisedExpires(const SipMessage& response, uint32_t requested);

}  // namespace sipusage
