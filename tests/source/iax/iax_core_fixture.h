// A test fixture that opens the process's IAX2 core on a free port with the test's clock, and a raw peer beside it.
#pragma once

#include <gtest/gtest.h>

#include "source/iax/iax_test_support.h"
#include "test_ports.h"

namespace iaxtest {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = timeval{1000000, 0};
        iax_core_set_clock(VirtualClock);
        port = iax_core_open(FreeUdpPort());
        ASSERT_GT(port, 0);
        core = Loopback(port);
    }

    void TearDown() override
    {
        iax_core_clear();
        iax_core_close();
        iax_core_set_clock(nullptr);
    }

    // An outgoing session towards the peer whose call number there is `peer_callno`.
    iax2_session* OutgoingSession(int peer_callno = 9)
    {
        iax2_session* s = iax_session_create();
        s->peer_addr = peer.Address();
        s->peer_callno = peer_callno;
        return s;
    }

    // The peer calls us (its call number 7); returns the session the NEW made,
    // with the NEW event released and the peer's socket drained.
    iax2_session* IncomingSession(uint32_t capability = 6)
    {
        iax2_ie_buffer ies{};
        iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
        iax_ie_put_u32(&ies, IAX_IE_FORMAT, 2);
        iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, capability);
        iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, "100");
        EXPECT_EQ(Inject(FullFrame(7, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, Elements(ies)), peer.Address()),
                  nullptr);
        iax2_event* e = iax_poll(0);
        EXPECT_NE(e, nullptr);
        if (!e)
            return nullptr;
        EXPECT_EQ(e->type, IAX_EV_NEW);
        iax2_session* s = e->session;
        iax_release_event(e);
        peer.Receive();  // the ACK of the NEW
        return s;
    }

    int port = 0;
    sockaddr_in core{};
    UdpPeer peer;
};

}  // namespace iaxtest
