// Integers in SDP format-parameter values, read strictly or leniently.
#pragma once

#include <cstddef>
#include <string>

namespace fmtp {

// Reads a decimal integer (optional sign, at least one digit) at `from`;
// `end` is the index after its last digit. False with a reason in `error`
// when no digit follows; values beyond int saturate.
bool ReadInt(const std::string& text, size_t from, int& value, size_t& end, std::string& error);

// The lenient reading SIP text values get: leading blanks skipped, an
// optional sign, then the leading digits; 0 when there are none.
int LenientInt(const std::string& text);

}  // namespace fmtp
