// A STUN server's port entries: what their drops announce and give back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/appl_event_queue.h"
#include "sip/stun_server.h"

namespace {

// Drives a StunServer directly and judges it by two outlets: how many records reach the
// ApplEventQueue and which ports reach the give-back callback. Where a mapping is wanted,
// SetMapping supplies it before AddStunPort, so no real STUN exchange is needed. The first test
// drops an incoming call's entry in four ways; the second compares ports from the pool with a
// call's own.
constexpr uint64_t kCall = 77;

sMessageData_tag* IncomingCallRecord()
{
    auto* record = new sMessageData_tag();
    record->type = EVENT_INCOMING_CALL;
    record->a1 = kCall;
    return record;
}

}  // namespace

TEST(StunServerPorts, AnIncomingCallWaitingForItsMappingIsAnnouncedWhateverDropsIt)
{
    struct Case {
        const char* name;
        bool discovered;  // refused before discovery otherwise
        std::function<void(StunServer&)> drop;
        size_t events;  // the call, and its codec once one is chosen
    } cases[] = {
        {"refused before discovery", false, [](StunServer&) {}, 1},
        {"stopped", true, [](StunServer& s) { s.StopUsingStun(); }, 2},
        {"the call ended", true, [](StunServer& s) { s.RemovePortByNumber(0); }, 2},
        {"the server removed", true, [](StunServer&) {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so that it outlives the server: what the server posts
        // while being destroyed is still counted.
        ApplEventQueue events(nullptr);
        {
            auto server = std::make_unique<StunServer>(1, nullptr, &events, nullptr);
            if (c.discovered)
                server->SetMapping(0x7f000002, 40000, true);
            // Port 0: the system picks one, so that nothing here collides.
            server->AddStunPort(5, 0, nullptr, 0, StunPortEntry::kIncomingCall, kCall, IncomingCallRecord());
            // Setting codec 0 on an existing entry is what raises the expected count from 1 to 2:
            // the call, then its codec.
            if (StunPortEntry* entry = server->FindPort(0, false))
                entry->codec = 0;
            c.drop(*server);
            // `drop` gets a plain reference and cannot destroy the server, so this case is picked
            // by name. In the other cases the server dies at the end of the block.
            if (std::string(c.name) == "the server removed")
                server.reset();
        }
        // Counted once the server is gone, so a call announced by the drop and again by the
        // destructor would show as a surplus.
        EXPECT_EQ(events.Size(), c.events);
    }
}

TEST(StunServerPorts, APortTakenFromThePoolGoesBackUnlessACallTakesItOver)
{
    // Declared before the server because the callback refers to it, and the server may still call
    // back while it is destroyed.
    std::vector<uint16_t> givenBack;
    ApplEventQueue events(nullptr);
    StunServer server(1, nullptr, &events, [&](uint16_t port) { givenBack.push_back(port); });
    server.SetMapping(0x7f000002, 40000, true);
    server.AddStunPort(5, 0, nullptr, 0, StunPortEntry::kRequested, StunPortEntry::kNoCall, nullptr, true);
    ASSERT_TRUE(server.FindPort(0, false));
    server.TakeOverPort(*server.FindPort(0, false));
    EXPECT_TRUE(givenBack.empty()) << "the call keeps it";

    server.AddStunPort(5, 0, nullptr, 0, StunPortEntry::kRequested, StunPortEntry::kNoCall, nullptr, true);
    server.RemovePortByNumber(0);
    // The braces make a list of one element, port 0, not an empty vector.
    EXPECT_EQ(givenBack, std::vector<uint16_t>{0});
    // A call's own port (kinds 1 and 2) is the call's to give back.
    server.AddStunPort(5, 0, nullptr, 0, StunPortEntry::kSilentRefresh, StunPortEntry::kNoCall, nullptr);
    EXPECT_EQ(server.StopUsingStun(), 0);
    EXPECT_EQ(givenBack.size(), 1u);
    EXPECT_EQ(events.Size(), 0u);
}
