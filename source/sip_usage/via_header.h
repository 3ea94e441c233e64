// One Via header field value: "SIP/2.0/UDP host:port;branch=...;rport".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sip_usage/param_list.h"

namespace sipusage {

// A value type; not shared between threads.
class ViaHeader {
public:
    static bool Parse(std::string_view text, ViaHeader& out);

    const std::string& Protocol() const { return m_protocol; }    // "SIP/2.0"
    const std::string& Transport() const { return m_transport; }  // upper case: "UDP", "TCP", "TLS"
    const std::string& Host() const { return m_host; }            // sent-by host
    uint16_t Port() const { return m_port; }                      // sent-by port, 0 when none
    const ParamList& Params() const { return m_params; }

    std::string Branch() const;
    // The rport value when the parameter carries one, else 0 (a bare "rport" counts as none).
    uint32_t Rport() const;
    std::string Received() const;  // empty when absent

private:
    std::string m_protocol;
    std::string m_transport;
    std::string m_host;
    uint16_t m_port = 0;
    ParamList m_params;
};

}  // namespace sipusage
