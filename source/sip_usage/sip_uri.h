// SIP and SIPS URIs (RFC 3261 section 19.1); other schemes are kept opaque.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sip_usage/param_list.h"

namespace sipusage {

// A value type; not shared between threads.
class SipUri {
public:
    // False when the text is not a URI (for sip/sips: a bad host, port,
    // user part or parameter). Parsing never reads past `text`.
    static bool Parse(std::string_view text, SipUri& out);

    bool IsSip() const { return m_scheme == "sip" || m_scheme == "sips"; }
    bool Empty() const { return m_scheme.empty(); }

    const std::string& Scheme() const { return m_scheme; }  // lower case
    const std::string& User() const { return m_user; }      // as written (escapes kept)
    const std::string& Password() const { return m_password; }
    const std::string& Host() const { return m_host; }      // IPv6 references keep their brackets
    uint16_t Port() const { return m_port; }                // 0 when none was written
    const ParamList& Params() const { return m_params; }
    ParamList& Params() { return m_params; }
    const std::string& Headers() const { return m_headers; }  // after '?', as written
    const std::string& Opaque() const { return m_opaque; }    // everything after "scheme:" for other schemes

    void SetScheme(std::string_view scheme);
    void SetUser(std::string_view user) { m_user = std::string(user); }
    void SetPassword(std::string_view password) { m_password = std::string(password); }
    void SetHost(std::string_view host) { m_host = std::string(host); }
    void SetPort(uint16_t port) { m_port = port; }
    void SetHeaders(std::string_view headers) { m_headers = std::string(headers); }

    std::string ToString() const;
    // "user@host" with ":port" when a port was written (the address of record form).
    std::string Aor() const;
    std::string HostPort() const;

    // RFC 3261 19.1.4 comparison: user case-sensitive after unescaping, host
    // without case, the user/ttl/method/maddr/transport parameters must agree.
    bool Equivalent(const SipUri& other) const;

private:
    std::string m_scheme;
    std::string m_user;
    std::string m_password;
    std::string m_host;
    uint16_t m_port = 0;
    ParamList m_params;
    std::string m_headers;
    std::string m_opaque;
};

}  // namespace sipusage
