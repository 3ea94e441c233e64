// An engine left without a free RTP port by its test, as though every port
// were in a call.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "rtp/rtp_port_manager.h"

// Leaves `pool` without a free slot, under `lock` (the calls lock that
// guards it): the pool is narrowed to the `reservedPorts` ports from its base
// that the test reserved (FreeUdpPortBlock), which no other test binds, and
// every free slot there is taken. Over the pool's whole range that cannot be
// done: Allocate skips a slot whose port another process holds at that
// moment, and the slot would be free again for the very call the test
// expects refused. Returns the ports taken; slots the calls hold stay theirs.
inline std::vector<uint16_t> TakeEveryRtpPort(VlmAudio::RtpPortManager& pool, std::recursive_mutex& lock,
                                              int reservedPorts)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const uint16_t slots = static_cast<uint16_t>(reservedPorts / 2);
    pool.SetBase(pool.GetBase(), slots);
    std::vector<uint16_t> taken;
    for (uint16_t port; (port = pool.Allocate()) != 0;)
        taken.push_back(port);
    for (uint16_t slot = 0; slot < slots; ++slot) {
        const uint16_t port = static_cast<uint16_t>(pool.GetBase() + 2 * slot);
        EXPECT_TRUE(pool.IsTaken(port)) << "RTP port " << port << " of the test's own block is held elsewhere";
    }
    return taken;
}
