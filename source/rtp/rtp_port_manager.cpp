// The pool of even local UDP ports for RTP.
#include "rtp/rtp_port_manager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"

namespace VlmAudio {

namespace {

// The answer comes from really binding a throwaway UDP socket, so it holds only for that moment.
// Failing to get a socket also counts as not bindable.
bool CanBind(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

bool RtpPortManager::CanBindPair(uint16_t rtpPort)
{
    // 65535 is refused because the port after it would wrap to 0, and binding port 0 succeeds on
    // whatever port the system picks.
    return rtpPort != 0 && rtpPort != 65535 && CanBind(rtpPort) && CanBind(static_cast<uint16_t>(rtpPort + 1));
}

std::unique_ptr<uint8_t[]> RtpPortManager::MakeMap(uint16_t basePort, uint16_t slotCount)
{
    if (static_cast<uint32_t>(basePort) + slotCount > 65535)
        return nullptr;
    // A pool of zero slots still gets one byte, so a null map means only that the range was
    // refused.
    auto map = std::make_unique<uint8_t[]>(slotCount ? slotCount : 1);
    std::fill_n(map.get(), slotCount ? slotCount : 1, uint8_t{0});
    return map;
}

RtpPortManager::RtpPortManager(uint16_t basePort, uint16_t slotCount, PortProbe probe)
    : m_slots(MakeMap(basePort, slotCount)), m_basePort(basePort), m_slotCount(slotCount), m_probe(probe)
{
}

RtpPortManager::~RtpPortManager() = default;

uint16_t RtpPortManager::Allocate()
{
    if (!m_slots)
        return 0;
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        const uint32_t port = m_basePort + 2 * i;
        // A base so high that the slot's port (or its RTCP port) would pass
        // 65535 wraps the 16-bit port: such a slot is never handed out, so a
        // call never gets port 0 or a port outside the range.
        if (port > kHighestPort)
            return 0;
        if (m_slots[i] != 0)
            continue;
        // A null probe accepts every free slot.
        if (m_probe && !m_probe(static_cast<uint16_t>(port))) {
            KQ_DEBUG("Allocate: port " << port << " or " << port + 1 << " is in use elsewhere; skipped");
            continue;
        }
        m_slots[i] = 1;
        return static_cast<uint16_t>(port);
    }
    return 0;
}

void RtpPortManager::Release(uint16_t port)
{
    if (!m_slots || port < m_basePort)
        return;
    const uint32_t offset = static_cast<uint32_t>(port) - m_basePort;
    if (offset >= 2u * m_slotCount)
        return;
    // With base 33000, port 33007 has offset 7 and frees slot 3, which is 33006. Freeing a free
    // slot changes nothing.
    m_slots[offset / 2] = 0;
}

bool RtpPortManager::IsTaken(uint16_t port) const
{
    if (!m_slots || port < m_basePort)
        return false;
    const uint32_t offset = static_cast<uint32_t>(port) - m_basePort;
    // Odd ports read as not taken here, although Release rounds them down to their slot.
    return offset < 2u * m_slotCount && offset % 2 == 0 && m_slots[offset / 2] != 0;
}

void RtpPortManager::SetBase(uint16_t basePort, uint16_t slotCount)
{
    if (basePort == m_basePort && slotCount == m_slotCount)
        return;
    auto map = MakeMap(basePort, slotCount);
    // If the new range is refused, the null map still replaces the old one and the taken marks are
    // lost.
    if (map && m_slots) {
        for (uint32_t i = 0; i < m_slotCount; ++i) {
            // Signed arithmetic lets a port below the new base give a negative distance. Moving
            // from 33000 to 33010, slot 5 becomes slot 0 and slot 4, at distance -2, is dropped.
            // An odd shift carries nothing over.
            const int64_t port = m_basePort + 2 * static_cast<int64_t>(i);
            const int64_t distance = port - basePort;
            if (distance < 0 || distance % 2 != 0)
                continue;
            const int64_t j = distance / 2;
            if (j < slotCount)
                map[j] = m_slots[i];
        }
    }
    m_slots = std::move(map);
    m_basePort = basePort;
    m_slotCount = slotCount;
}

}  // namespace VlmAudio
