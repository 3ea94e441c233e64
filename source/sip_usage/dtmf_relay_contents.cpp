// Writing and reading application/dtmf-relay bodies.
#include "sip_usage/dtmf_relay_contents.h"

#include <cctype>
#include <optional>
#include <string>

#include "sip_usage/sip_text.h"

namespace sipusage {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The decimal number at `at`; nothing when it does not fit 32 bits.
std::optional<uint32_t> ReadNumber(std::string_view data, size_t& at)
{
    uint64_t value = 0;
    bool tooLarge = false;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
        value = value * 10 + static_cast<uint64_t>(data[at] - '0');
        if (value > UINT32_MAX) {
            tooLarge = true;
            value = UINT32_MAX;  // keeps reading the digits without overflow
        }
        ++at;
    }
    if (tooLarge)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

bool DtmfRelayContents::IsOfType(const MessageBody& body)
{
    std::string_view type = body.type;
    const size_t semicolon = type.find(';');
    if (semicolon != std::string_view::npos)
        type = type.substr(0, semicolon);
    while (!type.empty() && IsBlank(type.back()))
        type.remove_suffix(1);
    while (!type.empty() && IsBlank(type.front()))
        type.remove_prefix(1);
    return EqualsNoCase(type, kType);
}

DtmfRelayContents DtmfRelayContents::Parse(std::string_view data)
{
    DtmfRelayContents contents;
    size_t at = 0;
    while (at < data.size()) {
        // The name: up to a blank, a tab or "=".
        const size_t nameStart = at;
        while (at < data.size() && !IsBlank(data[at]) && data[at] != '=' && data[at] != '\r' && data[at] != '\n')
            ++at;
        if (at >= data.size())
            break;
        const std::string_view name = data.substr(nameStart, at - nameStart);
        // To the "=" and past it, then past the blanks.
        while (at < data.size() && data[at] != '=' && data[at] != '\r' && data[at] != '\n')
            ++at;
        if (at < data.size() && data[at] == '=') {
            ++at;
            while (at < data.size() && IsBlank(data[at]))
                ++at;
            if (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
                const std::optional<uint32_t> value = ReadNumber(data, at);
                if (value && EqualsNoCase(name, "signal"))
                    contents.m_signal = *value;
                else if (value && EqualsNoCase(name, "duration"))
                    contents.m_duration = *value;
            }
        }
        // To the end of the line and past the white space after it.
        while (at < data.size() && data[at] != '\r' && data[at] != '\n')
            ++at;
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
    }
    return contents;
}

MessageBody DtmfRelayContents::Encode() const
{
    return MessageBody{std::string(kType), "Signal= " + std::to_string(m_signal) + "\r\nDuration= " +
                                               std::to_string(m_duration) + "\r\n"};
}

}  // namespace sipusage
