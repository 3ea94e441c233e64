// What the STUN tests of the SIP manager share: a server of the manager in
// front of a test's own, and the RTP port the manager took for a mapping.
#pragma once

#include <cstdint>
#include <mutex>

#include "rtp/rtp_port_manager.h"
#include "sip/sip_call_manager.h"

// A STUN server of `manager` at 127.0.0.1:`port`; its id, or 0 when the
// manager refused one of the steps.
inline uint64_t AddLoopbackStunServer(SipCallManager& manager, int port)
{
    uint64_t id = 0;
    if (manager.AddStunServer(&id) != 0 || manager.SetStunServerHost(id, "127.0.0.1") != 0 ||
        manager.SetStunServerPort(id, port) != 0)
        return 0;
    return id;
}

// The lowest port of the manager's RTP pool that is taken (0: none). With
// one port held at a time it is the one the pool handed out last, wherever
// another program held the base.
inline uint16_t FirstTakenRtpPort(SipCallManager& manager)
{
    std::lock_guard<std::recursive_mutex> lock(manager.CallsMutex());
    const VlmAudio::RtpPortManager& pool = manager.RtpPorts();
    for (uint32_t i = 0; i < pool.GetCount(); ++i) {
        const auto port = static_cast<uint16_t>(pool.GetBase() + 2 * i);
        if (pool.IsTaken(port))
            return port;
    }
    return 0;
}
