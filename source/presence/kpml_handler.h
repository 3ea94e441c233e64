// Where a KPML digit collector sends its reports: one subscription.
#pragma once

#include <optional>
#include <string>

// Called by the collector on the thread that drives it, with the KPML handler's lock held.
class KpmlHandler {
public:
    virtual ~KpmlHandler() = default;
    // The longest match of a tick: the digits and the tag of the pattern that matched (empty when none).
    virtual void OnMatch(const std::string& digits, const std::string& tag) = 0;
    // No key within the interdigit timer: the subscription's first tag, none when no pattern has one.
    virtual void OnTimerExpired(const std::optional<std::string>& tag) = 0;
};
