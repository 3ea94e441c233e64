// SIP and SIPS URIs (RFC 3261 section 19.1).
#include "sip_usage/sip_uri.h"

#include <cctype>

#include "sip_usage/sip_text.h"

namespace sipusage {

namespace {

bool IsUnreserved(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

bool ValidEscapes(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
        }
    return true;
}

bool ValidUser(std::string_view user)
{
    for (char c : user)
        if (!IsUnreserved(c) && c != '%' && c != '&' && c != '=' && c != '+' && c != '$' && c != ',' && c != ';' &&
            c != '?' && c != '/')
            return false;
    return ValidEscapes(user);
}

bool ValidPassword(std::string_view password)
{
    for (char c : password)
        if (!IsUnreserved(c) && c != '%' && c != '&' && c != '=' && c != '+' && c != '$' && c != ',')
            return false;
    return ValidEscapes(password);
}

bool ValidHost(std::string_view host)
{
    if (host.empty())
        return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        return true;
    }
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

bool ValidParamText(std::string_view text)
{
    for (char c : text)
        if (!IsUnreserved(c) && c != '%' && c != '[' && c != ']' && c != '/' && c != ':' && c != '&' && c != '+' &&
            c != '$' && c != ';' && c != '=')
            return false;
    return ValidEscapes(text);
}

bool ValidHeadersText(std::string_view text)
{
    for (char c : text)
        if (!IsUnreserved(c) && c != '%' && c != '[' && c != ']' && c != '/' && c != '?' && c != ':' && c != '+' &&
            c != '$' && c != '&' && c != '=')
            return false;
    return ValidEscapes(text);
}

}  // namespace

void SipUri::SetScheme(std::string_view scheme)
{
    m_scheme = ToLower(scheme);
}

bool SipUri::Parse(std::string_view text, SipUri& out)
{
    out = SipUri();
    text = Trim(text);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    out.m_scheme = ToLower(scheme);
    std::string_view rest = text.substr(colon + 1);
    if (!out.IsSip()) {
        if (rest.empty())
            return false;
        for (char c : rest)
            if (c == ' ' || c == '\t' || c == '<' || c == '>' || c == '"' || static_cast<unsigned char>(c) < 0x21)
                return false;
        out.m_opaque = std::string(rest);
        return true;
    }

    size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = rest.substr(0, at);
        size_t passwordColon = userinfo.find(':');
        std::string_view user = userinfo.substr(0, passwordColon);
        if (user.empty() || !ValidUser(user))
            return false;
        out.m_user = std::string(user);
        if (passwordColon != std::string_view::npos) {
            std::string_view password = userinfo.substr(passwordColon + 1);
            if (!ValidPassword(password))
                return false;
            out.m_password = std::string(password);
        }
        rest = rest.substr(at + 1);
    }

    size_t question = rest.find('?');
    std::string_view headers;
    if (question != std::string_view::npos) {
        headers = rest.substr(question + 1);
        rest = rest.substr(0, question);
        if (!ValidHeadersText(headers))
            return false;
        out.m_headers = std::string(headers);
    }
    size_t semicolon = rest.find(';');
    std::string_view hostport = rest.substr(0, semicolon);
    if (semicolon != std::string_view::npos) {
        std::string_view params = rest.substr(semicolon);
        if (!ValidParamText(params) || !ParamList::Parse(params, out.m_params))
            return false;
    }

    std::string_view host = hostport;
    std::string_view port;
    if (!hostport.empty() && hostport.front() == '[') {
        size_t close = hostport.find(']');
        if (close == std::string_view::npos)
            return false;
        host = hostport.substr(0, close + 1);
        std::string_view after = hostport.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
            if (port.empty())
                return false;
        }
    } else {
        size_t portColon = hostport.find(':');
        if (portColon != std::string_view::npos) {
            host = hostport.substr(0, portColon);
            port = hostport.substr(portColon + 1);
            if (port.empty())
                return false;
        }
    }
    if (!ValidHost(host))
        return false;
    out.m_host = std::string(host);
    if (!port.empty()) {
        std::optional<uint32_t> number = ParseDecimal(port, 65535, 5);
        if (!number)
            return false;
        out.m_port = static_cast<uint16_t>(*number);
    }
    return true;
}

std::string SipUri::ToString() const
{
    if (m_scheme.empty())
        return std::string();
    std::string out = m_scheme + ":";
    if (!IsSip())
        return out + m_opaque;
    if (!m_user.empty()) {
        out += m_user;
        if (!m_password.empty())
            out += ":" + m_password;
        out += "@";
    }
    out += HostPort();
    out += m_params.ToString();
    if (!m_headers.empty())
        out += "?" + m_headers;
    return out;
}

std::string SipUri::HostPort() const
{
    std::string out = m_host;
    if (m_port != 0)
        out += ":" + std::to_string(m_port);
    return out;
}

std::string SipUri::Aor() const
{
    if (!IsSip())
        return m_opaque;
    if (m_user.empty())
        return HostPort();
    return m_user + "@" + HostPort();
}

bool SipUri::Equivalent(const SipUri& other) const
{
    if (m_scheme != other.m_scheme)
        return false;
    if (!IsSip())
        return m_opaque == other.m_opaque;
    if (Unescape(m_user) != Unescape(other.m_user) || Unescape(m_password) != Unescape(other.m_password))
        return false;
    if (!EqualsNoCase(m_host, other.m_host) || m_port != other.m_port)
        return false;
    for (const char* name : {"user", "ttl", "method", "maddr", "transport"}) {
        std::optional<std::string> a = m_params.Get(name);
        std::optional<std::string> b = other.m_params.Get(name);
        if (a.has_value() != b.has_value())
            return false;
        if (a && !EqualsNoCase(*a, *b))
            return false;
    }
    for (const ParamList::Param& p : m_params.Items()) {
        std::optional<std::string> b = other.m_params.Get(p.name);
        if (b && !EqualsNoCase(Unescape(p.value), Unescape(*b)))
            return false;
    }
    return Unescape(m_headers) == Unescape(other.m_headers);
}

}  // namespace sipusage
