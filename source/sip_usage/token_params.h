// A header value made of one leading value and parameters:
// "active;expires=60", "presence;id=1", "application/sdp;charset=x".
#pragma once

#include <string>
#include <string_view>

#include "sip_usage/param_list.h"

namespace sipusage {

// A value type; not shared between threads.
class TokenParams {
public:
    // The leading value runs to the first ';' outside quotes and is trimmed.
    static bool Parse(std::string_view text, TokenParams& out);

    const std::string& Value() const { return m_value; }
    const ParamList& Params() const { return m_params; }
    ParamList& Params() { return m_params; }
    void SetValue(std::string_view value) { m_value = std::string(value); }
    std::string ToString() const { return m_value + m_params.ToString(); }

private:
    std::string m_value;
    ParamList m_params;
};

}  // namespace sipusage
