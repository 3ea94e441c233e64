// The three SIP transports and their names.
#pragma once

#include <optional>
#include <string_view>

namespace sipusage {

enum class TransportType { Udp, Tcp, Tls };

// "UDP", "TCP", "TLS": the Via and transport-parameter spelling (upper case).
const char* TransportName(TransportType type);
// Reads a transport name without regard to case.
std::optional<TransportType> TransportFromName(std::string_view name);
// 5060 for UDP and TCP, 5061 for TLS.
unsigned DefaultPort(TransportType type);

}  // namespace sipusage
