// A remote media endpoint: an IPv4 address and a port, each kept as a number and as text.
#pragma once

#include <cstdint>
#include <string>

// A plain value owned by its holder (a SIP call, a STUN server record); no lock.
class PeerTransportParam {
public:
    PeerTransportParam() = default;
    virtual ~PeerTransportParam() = default;
    PeerTransportParam(const PeerTransportParam&) = default;
    PeerTransportParam& operator=(const PeerTransportParam&) = default;

    // `address` in host byte order; the text becomes its dotted form. 0.
    int SetAddress(uint32_t address);
    // A dotted IPv4 address as inet_aton reads it; -2 (nothing changed) when
    // it does not parse. The text is kept exactly as passed. 0.
    int SetAddressText(const std::string& text);
    int SetPort(uint16_t port);

    const std::string& GetAddressText() const { return m_addressText; }
    uint32_t GetAddress() const { return m_address; }
    const std::string& GetPortText() const { return m_portText; }
    uint16_t GetPort() const { return m_port; }

private:
    std::string m_addressText = "255.255.255.255";
    uint32_t m_address = 0xFFFFFFFFu;
    std::string m_portText = "0";
    uint16_t m_port = 0;
};
