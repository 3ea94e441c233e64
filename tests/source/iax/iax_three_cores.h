// Three IAX2 cores in one process on 127.0.0.1: two callers and, between them, the bridge both call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "source/iax/iax_test_support.h"
#include "test_ports.h"

namespace iaxtest {

class ThreeCores : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = timeval{4000000, 0};
        for (iax2_core* c : {a.get(), bridge.get(), c.get()}) {
            iax_core_use(c);
            iax_core_set_clock(VirtualClock);
            int port = iax_core_open(FreeUdpPort());
            ASSERT_GT(port, 0);
            ports.push_back(port);
        }
    }

    void TearDown() override
    {
        for (iax2_core* c : {a.get(), bridge.get(), c.get()}) {
            iax_core_use(c);
            iax_core_clear();
            iax_core_close();
        }
        iax_core_use(nullptr);
    }

    int PortOf(iax2_core* core) const
    {
        return core == a.get() ? ports[0] : core == bridge.get() ? ports[1] : ports[2];
    }

    // Lets `core` take everything that reached it and everything due; returns
    // the events it handed out (the caller releases them).
    static std::vector<iax2_event*> Pump(iax2_core* core)
    {
        iax_core_use(core);
        std::vector<iax2_event*> events;
        // Bounded: each round takes a datagram or a due entry, or ends.
        for (int round = 0; round < 200; ++round) {
            if (iax2_event* e = iax_poll(0)) {
                events.push_back(e);
                continue;
            }
            if (iax_ms_to_next() != 0 && !WaitReadable(iax_core_socket(), 0))
                break;
        }
        return events;
    }

    static void Release(std::vector<iax2_event*>& events)
    {
        for (iax2_event* e : events)
            iax_release_event(e);
        events.clear();
    }

    // `caller` calls the bridge and the bridge accepts; returns the bridge's leg.
    iax2_session* Call(iax2_core* caller, iax2_session** callerSession)
    {
        iax_core_use(caller);
        iax2_session* s = iax_session_create();
        EXPECT_GT(iax_place_call(s, nullptr, nullptr, nullptr, nullptr,
                                 ("127.0.0.1:" + std::to_string(ports[1]) + "/100").c_str(), nullptr, 2, 6),
                  0);
        std::vector<iax2_event*> events = Pump(bridge.get());
        EXPECT_EQ(events.size(), 1u);
        iax2_session* leg = events.empty() ? nullptr : events[0]->session;
        Release(events);
        iax_core_use(bridge.get());
        EXPECT_GT(iax_tx_accept(leg, 2), 0);
        events = Pump(caller);
        EXPECT_EQ(events.size(), 1u);
        Release(events);
        Pump(bridge.get());
        *callerSession = s;
        return leg;
    }

    struct Bridged {
        iax2_session* atA;   // A's call, at A
        iax2_session* atC;   // C's call, at C
        iax2_session* legA;  // the bridge's leg towards A
        iax2_session* legC;  // null when anything before the bridge failed
    };

    // A and C call the bridge, which joins them; the TXREQs are on their way.
    Bridged CallBothAndBridge()
    {
        Bridged b{};
        iax2_session* legA = Call(a.get(), &b.atA);
        iax2_session* legC = Call(c.get(), &b.atC);
        iax_core_use(bridge.get());
        if (!legA || !legC || iax_bridge_transfer(legA, legC) != 0) {
            ADD_FAILURE() << "the calls could not be bridged";
            return b;
        }
        b.legA = legA;
        b.legC = legC;
        return b;
    }

    std::unique_ptr<iax2_core> a = std::make_unique<iax2_core>();
    std::unique_ptr<iax2_core> bridge = std::make_unique<iax2_core>();
    std::unique_ptr<iax2_core> c = std::make_unique<iax2_core>();
    std::vector<int> ports;
};

}  // namespace iaxtest
