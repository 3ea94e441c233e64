// When granted things are refreshed, and what failure responses ask of the next try.
#include "sip_usage/refresh_timing.h"

#include <algorithm>
#include <string_view>

#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"

namespace sipusage {

namespace {

constexpr uint32_t kRefreshMarginSeconds = 5;

}  // namespace

uint32_t RefreshDelaySeconds(uint32_t granted)
{
    // In 64 bits: a peer may grant up to 2^32 - 1 seconds.
    uint32_t byShare = static_cast<uint32_t>(static_cast<uint64_t>(granted) * 9 / 10);
    uint32_t byMargin = granted > kRefreshMarginSeconds ? granted - kRefreshMarginSeconds : 0;
    return std::max<uint32_t>(1, std::min(byShare, byMargin));
}

int RetryAfterSeconds(const SipMessage& response)
{
    const std::string* value = response.Header("Retry-After");
    if (!value)
        return -1;
    std::string_view text = Trim(*value);
    size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    std::optional<uint32_t> seconds = ParseDecimal(text.substr(0, end), 0x7fffffffu, 10);
    return seconds ? static_cast<int>(*seconds) : -1;
}

std::optional<uint32_t> RaisedExpires(const SipMessage& response, uint32_t requested)
{
    const std::string* minimum = response.Header("Min-Expires");
    std::optional<uint32_t> seconds = minimum ? ParseDecimal(Trim(*minimum)) : std::nullopt;
    if (seconds && *seconds > requested)
        return seconds;
    return std::nullopt;
}

}  // namespace sipusage
