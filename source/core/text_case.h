// Comparing protocol text without regard to case.
#pragma once

#include <string_view>

// Any thread. Whether `a` and `b` are the same text once each byte goes
// through tolower: SIP tokens, SDP attributes and codec names compare so.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
