// The three SIP transports and their names.
#include "sip_usage/transport_type.h"

#include "sip_usage/sip_text.h"

namespace sipusage {

const char* TransportName(TransportType type)
{
    switch (type) {
    case TransportType::Udp: return "UDP";
    case TransportType::Tcp: return "TCP";
    case TransportType::Tls: return "TLS";
    }
    return "UDP";
}

std::optional<TransportType> TransportFromName(std::string_view name)
{
    if (EqualsNoCase(name, "udp"))
        return TransportType::Udp;
    if (EqualsNoCase(name, "tcp"))
        return TransportType::Tcp;
    if (EqualsNoCase(name, "tls"))
        return TransportType::Tls;
    return std::nullopt;
}

unsigned DefaultPort(TransportType type)
{
    return type == TransportType::Tls ? 5061 : 5060;
}

}  // namespace sipusage
