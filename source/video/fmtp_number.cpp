// Integers in SDP format-parameter values.
#include "video/fmtp_number.h"

#include <cctype>
#include <climits>

namespace fmtp {

// Turns decimal text into an int with one digit loop. ReadInt tells its caller where the digits
// end or why there are none, leaving value and end untouched on failure; LenientInt skips blanks,
// calls it and turns failure into 0.
bool ReadInt(const std::string& text, size_t from, int& value, size_t& end, std::string& error)
{
    size_t at = from;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
        error = at >= text.size() ? "number expected, end of text found" : "number expected";
        return false;
    }
    long long magnitude = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        // Once past INT_MAX, further digits are consumed but not added: magnitude cannot overflow,
        // and end still lands after the whole number.
        if (magnitude <= INT_MAX)
            magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    // The negative range is one larger: -9999999999 becomes -2147483648, 9999999999 becomes
    // 2147483647.
    if (magnitude > INT_MAX)
        magnitude = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    end = at;
    return true;
}

int LenientInt(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    int value = 0;
    size_t end = 0;
    std::string error;
    return ReadInt(text, at, value, end, error) ? value : 0;
}

}  // namespace fmtp
