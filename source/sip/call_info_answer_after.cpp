// The answer-after delay of a Call-Info header value.
#include "sip/call_info_answer_after.h"

#include <climits>

#include "sip_usage/param_list.h"
#include "sip_usage/sip_text.h"

namespace {

// More digits than an int holds cannot be a delay anybody means.
constexpr size_t kMaxDelayDigits = 9;

}  // namespace

// Cuts the value down in steps, from the bracketed URI to the first entry's parameters to the
// digits of the delay, and leaves with a negative code at the first step that fails.
int CallInfoAnswerAfter(std::string_view value)
{
    value = sipusage::Trim(value);
    // info = "<" absoluteURI ">" *( ";" info-param ), RFC 3261 20.9.
    if (value.empty() || value.front() != '<')
        return kInvalidCallInfo;
    const size_t close = value.find('>');
    if (close == std::string_view::npos || close == 1)
        return kInvalidCallInfo;
    // Splitting starts behind the '>' so that a comma or semicolon inside the URI cannot end the
    // entry early.
    std::vector<std::string_view> entries = sipusage::SplitOutsideQuotes(value.substr(close + 1), ',');
    const std::string_view parameters = entries.empty() ? std::string_view() : sipusage::Trim(entries.front());
    sipusage::ParamList list;
    if (!sipusage::ParamList::Parse(parameters, list))
        return kInvalidCallInfo;
    const sipusage::ParamList::Param* delay = list.Find("answer-after");
    if (!delay)
        return kNoAnswerAfter;
    const std::string& digits = delay->value;
    // Nine digits reach at most 999999999, below the 2147483647 of a 32-bit int, so the sum below
    // cannot overflow.
    if (!delay->hasValue || digits.empty() || digits.size() > kMaxDelayDigits)
        return kInvalidCallInfo;
    int seconds = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return kInvalidCallInfo;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}
