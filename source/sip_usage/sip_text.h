// Small text helpers shared by the SIP parsers: case-insensitive compares,
// trimming, and splitting that respects quotes and angle brackets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipusage {

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);
std::string_view Trim(std::string_view text);
bool IsTokenChar(char c);
bool IsToken(std::string_view text);

// Splits at `separator` where it is outside quoted strings and outside <...>.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator);

// Reads a decimal number of at most `maxDigits` digits (leading zeros aside)
// that fits `limit`; the whole text must be the number.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t limit = 0xffffffffu, size_t maxDigits = 10);

// Removes surrounding quotes and backslash escapes of a quoted-string; other
// text is returned trimmed.
std::string Unquote(std::string_view text);
// Quotes a display name when it is not a plain run of tokens.
std::string QuoteIfNeeded(std::string_view text);

// %XX decoding of URI parts; invalid escapes are kept as written.
std::string Unescape(std::string_view text);

// %XX encoding of everything but unreserved characters (URI header values).
std::string Escape(std::string_view text);

// A random lower-case hex text of `bytes` random bytes (tags, Call-IDs, branches).
std::string RandomHex(size_t bytes);

}  // namespace sipusage
