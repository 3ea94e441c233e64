// Fuzzes datagram dispatch: a run of datagrams from four sources against a core with a call in progress, an
// encrypted call, a call being transferred and a bridge of two calls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "iax/iax.h"

namespace {

timeval g_now{5000000, 0};

const char* const kChallenge = "1234";
const char* const kSecret = "secret";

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

// The far end of the encrypted call: it enciphers what the input marks for it.
iax2_session* PeerCipher()
{
    static iax2_session* peer = [] {
        auto* p = new iax2_session{};
        unsigned char key[IAX_MD5_KEY_LEN];
        iax_md5_digest(key, kChallenge, kSecret);
        iax_enable_encryption(p, key, key, 128);
        return p;
    }();
    return peer;
}

// The sessions every input starts from, with the call numbers the seeds use:
// 1 a call we placed to source 0 (user alice), 2 an encrypted call with
// source 2 (its call number 5), 3 a call with source 1 (6) asked to move to
// source 3 (44, transfer 7), 4 and 5 a bridge of calls with sources 0 (8)
// and 1 (9).
void MakeSessions()
{
    iax2_session* call = iax_session_create();
    call->peer_addr = Source(0);
    call->capability = 6;
    call->rx_voice_format = 2;
    std::strcpy(call->username, "alice");
    std::strcpy(call->secret, kSecret);
    iax_send_reliable(call, IAX_FRAME_IAX, IAX_COMMAND_NEW, 0, nullptr, 0, -1);

    iax2_session* encrypted = iax_session_create();
    encrypted->peer_addr = Source(2);
    encrypted->peer_callno = 5;
    encrypted->rx_voice_format = 2;
    unsigned char key[IAX_MD5_KEY_LEN];
    iax_md5_digest(key, kChallenge, kSecret);
    iax_enable_encryption(encrypted, key, key, 128);

    iax2_session* moving = iax_session_create();
    moving->peer_addr = Source(1);
    moving->peer_callno = 6;
    moving->transfer_addr = Source(3);
    moving->transfer_state = 1;
    moving->transfer_callno = 44;
    moving->transfer_ident = 7;

    iax2_session* leg0 = iax_session_create();
    leg0->peer_addr = Source(0);
    leg0->peer_callno = 8;
    iax2_session* leg1 = iax_session_create();
    leg1->peer_addr = Source(1);
    leg1->peer_callno = 9;
    iax_bridge_transfer(leg0, leg1);
}

}  // namespace

// Input: records of [source byte][clock step byte][length byte][datagram].
// The source byte's low two bits pick the source; with bit 2 set the
// datagram is first enciphered as the encrypted call's peer would. The core
// has no socket, so its replies fail quietly.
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
    core->transfer_id = 1;
    g_now = timeval{5000000, 0};
    MakeSessions();
    iax2_session* cipher = PeerCipher();
    std::memset(cipher->carry_block, 0, sizeof cipher->carry_block);

    std::vector<unsigned char> datagram;
    size_t pos = 0;
    while (pos + 3 <= size) {
        int source = data[pos] & 3;
        bool encipher = (data[pos] & 4) != 0;
        int step = data[pos + 1];
        size_t length = data[pos + 2];
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        datagram.assign(data + pos, data + pos + length);
        pos += length;
        int wireLength = static_cast<int>(length);
        if (encipher && length > 0) {
            datagram.resize(length + IAX_CRYPT_MAX_GROWTH);
            iax_encrypt_frame(datagram.data(), cipher->carry_block, &wireLength, cipher->enc_key);
        }
        datagram.resize(static_cast<size_t>(wireLength));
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
