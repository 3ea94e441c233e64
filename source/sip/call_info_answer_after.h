// The delay after which a caller asks to be answered, read from the Call-Info
// header of its INVITE (the answer-after parameter, as intercom and paging
// systems send it).
#pragma once

#include <string_view>

// Reads the first entry of a Call-Info header value
// ("<uri>;purpose=...;answer-after=5, <uri>..."): the delay in seconds (0 or
// more); kNoAnswerAfter when that entry has no answer-after parameter;
// kInvalidCallInfo when the entry does not read or the delay is not a plain
// number of seconds that fits in an int. Any thread.
int CallInfoAnswerAfter(std::string_view value);

inline constexpr int kNoAnswerAfter = -1;
inline constexpr int kInvalidCallInfo = -2;
