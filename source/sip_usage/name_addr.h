// A name-addr or addr-spec with header parameters: the value of From, To,
// Contact, Route, Record-Route, Refer-To and their kin.
#pragma once

#include <string>
#include <string_view>

#include "sip_usage/param_list.h"
#include "sip_usage/sip_uri.h"

namespace sipusage {

// A value type; not shared between threads.
class NameAddr {
public:
    NameAddr() = default;
    explicit NameAddr(SipUri uri) : m_uri(std::move(uri)) {}

    // Accepts `"Display" <uri>;params`, `Display <uri>;params`, `<uri>;params`,
    // `uri;params` (the parameters then belong to the header) and "*".
    static bool Parse(std::string_view text, NameAddr& out);

    const std::string& DisplayName() const { return m_displayName; }  // unquoted
    void SetDisplayName(std::string_view name) { m_displayName = std::string(name); }
    const SipUri& Uri() const { return m_uri; }
    SipUri& Uri() { return m_uri; }
    const ParamList& Params() const { return m_params; }
    ParamList& Params() { return m_params; }
    bool IsWildcard() const { return m_wildcard; }

    std::string Tag() const;  // the "tag" parameter, empty when absent
    void SetTag(std::string_view tag) { m_params.Set("tag", tag); }

    // Always writes the URI in angle brackets; the display name is quoted when needed.
    std::string ToString() const;

private:
    std::string m_displayName;
    SipUri m_uri;
    ParamList m_params;
    bool m_wildcard = false;
};

}  // namespace sipusage
