// A remote media endpoint.
#include "rtp/peer_transport_param.h"

#include <arpa/inet.h>

#include <cstdio>

int PeerTransportParam::SetAddress(uint32_t address)
{
    m_address = address;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>(address & 0xFF));
    m_addressText = text;
    return 0;
}

int PeerTransportParam::SetAddressText(const std::string& text)
{
    in_addr parsed{};
    // The text may carry an embedded NUL; inet_aton would read only its head.
    if (text.find('\0') != std::string::npos || ::inet_aton(text.c_str(), &parsed) == 0)
        return -2;
    m_address = ntohl(parsed.s_addr);
    m_addressText = text;
    return 0;
}

int PeerTransportParam::SetPort(uint16_t port)
{
    m_port = port;
    m_portText = std::to_string(port);
    return 0;
}
