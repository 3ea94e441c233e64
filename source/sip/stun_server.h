// A STUN server as the SIP accounts see it: whether discovery found a public
// address for the SIP socket that signalling may use, and what it is.
// Discovery fills the mapping in; the accounts only read it.
#pragma once

#include <cstdint>
#include <mutex>

// Any thread: m_mutex guards the mapping, which discovery writes on the SIP
// thread while accounts read it on the GUI thread.
class StunServer {
public:
    explicit StunServer(uint64_t id) : m_id(id) {}
    StunServer(const StunServer&) = delete;
    StunServer& operator=(const StunServer&) = delete;

    uint64_t GetId() const { return m_id; }

    // True when discovery found a mapping that SIP may put in its messages
    // (not behind a symmetric NAT, and with a port).
    bool IsMappingUsable() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_usable && m_mappedPort != 0;
    }
    // The public IPv4 address (host byte order) and port of the SIP socket;
    // false while no usable mapping is known.
    bool GetMapping(uint32_t& address, uint16_t& port) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_usable || m_mappedPort == 0)
            return false;
        address = m_mappedAddress;
        port = m_mappedPort;
        return true;
    }
    // Discovery's result for the SIP socket.
    void SetMapping(uint32_t address, uint16_t port, bool usable)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mappedAddress = address;
        m_mappedPort = port;
        m_usable = usable;
    }

private:
    const uint64_t m_id;
    mutable std::mutex m_mutex;
    uint32_t m_mappedAddress = 0;
    uint16_t m_mappedPort = 0;
    bool m_usable = false;
};
