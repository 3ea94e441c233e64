// Fuzzes datagram dispatch: a run of datagrams from two sources against a core with a call in progress.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "iax/iax.h"

namespace {

timeval g_now{5000000, 0};

void FuzzClock(timeval* now)
{
    *now = g_now;
}

sockaddr_in Source(int which)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000001u + static_cast<uint32_t>(which));
    a.sin_port = htons(IAX_DEFAULT_PORT);
    return a;
}

void DrainEvents()
{
    // Bounded: every poll either hands out an entry or finds nothing due.
    for (int i = 0; i < 256; ++i) {
        iax2_event* e = iax_poll(0);
        if (!e)
            return;
        iax_release_event(e);
    }
}

}  // namespace

// Input: records of [source byte][clock step byte][length byte][datagram];
// the core has no socket, so its replies fail quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static iax2_core* core = [] {
        auto* c = new iax2_core;
        iax_core_use(c);
        iax_core_set_clock(FuzzClock);
        return c;
    }();
    iax_core_use(core);
    core->call_no = 1;
    g_now = timeval{5000000, 0};

    // A call we placed (call number 1) and its voice format, so that replies
    // and mini frames have somewhere to go.
    iax2_session* call = iax_session_create();
    call->peer_addr = Source(0);
    call->capability = 6;
    call->rx_voice_format = 2;
    iax_send_reliable(call, IAX_FRAME_IAX, IAX_COMMAND_NEW, 0, nullptr, 0, -1);

    std::vector<unsigned char> datagram;
    size_t pos = 0;
    while (pos + 3 <= size) {
        int source = data[pos] & 1;
        int step = data[pos + 1];
        size_t length = data[pos + 2];
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        datagram.assign(data + pos, data + pos + length);
        pos += length;
        g_now.tv_usec += step * 1000 * 40;
        g_now.tv_sec += g_now.tv_usec / 1000000;
        g_now.tv_usec %= 1000000;
        sockaddr_in from = Source(source);
        if (iax2_event* e = iax_receive_datagram(datagram.data(), datagram.size(), &from))
            iax_release_event(e);
        DrainEvents();
    }
    iax_core_clear();
    return 0;
}
