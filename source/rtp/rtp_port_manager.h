// The pool of even local UDP ports that calls take their RTP (and video) ports from.
#pragma once

#include <cstdint>
#include <memory>

namespace VlmAudio {

// No lock of its own: the SIP manager calls it under its calls mutex.
// Slot i stands for the RTP port base + 2 x i; the RTCP port (the next odd
// one) goes with it and is not tracked.
class RtpPortManager {
public:
    // The SIP manager's pool: 33000, 33002, ..., 33254.
    static constexpr uint16_t kDefaultBasePort = 33000;
    static constexpr uint16_t kDefaultSlotCount = 128;

    // Whether the pair of `rtpPort` and the RTCP port after it can be bound now.
    using PortProbe = bool (*)(uint16_t rtpPort);
    // The probe of the engine: binds both ports on every address, as a
    // stream does, and lets them go at once.
    static bool CanBindPair(uint16_t rtpPort);

    // All slots free. When base + count exceeds 65535 there is no map and
    // the pool hands out nothing. Allocate hands out only pairs `probe`
    // finds free (tests of the slot book-keeping pass one of their own).
    RtpPortManager(uint16_t basePort, uint16_t slotCount, PortProbe probe = &CanBindPair);
    RtpPortManager(const RtpPortManager&) = delete;
    RtpPortManager& operator=(const RtpPortManager&) = delete;
    virtual ~RtpPortManager();

    // The port of the lowest free slot whose pair can be bound, now taken;
    // 0 when there is none or the pool is empty. Callers treat 0 as "no
    // port". A slot another program holds stays free and is tried again
    // next time: the pool's range lies where the system also hands out
    // ports of its own choosing.
    uint16_t Allocate();
    // Frees the slot of `port` (an odd port frees the even one below it);
    // ports outside the pool are ignored.
    void Release(uint16_t port);
    // Moves the pool; a port in both the old and the new range keeps its state.
    void SetBase(uint16_t basePort, uint16_t slotCount);

    uint16_t GetBase() const { return m_basePort; }
    uint16_t GetCount() const { return m_slotCount; }
    // Tests and diagnostics: whether `port` is in the pool and taken.
    bool IsTaken(uint16_t port) const;

private:
    static std::unique_ptr<uint8_t[]> MakeMap(uint16_t basePort, uint16_t slotCount);
    // The highest port a slot may stand for; a slot beyond it is never handed out.
    static constexpr uint32_t kHighestPort = 65534;

    std::unique_ptr<uint8_t[]> m_slots;  // 0 = free, 1 = taken
    uint16_t m_basePort;
    uint16_t m_slotCount;
    PortProbe m_probe;
};

}  // namespace VlmAudio
