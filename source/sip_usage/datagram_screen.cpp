// What reaches libre's SIP reader from a UDP socket.
#include "sip_usage/datagram_screen.h"

#include <string_view>

#include "core/log.h"
#include "sip_usage/libre.h"

namespace sipusage {

namespace {

// The screen's layer among libre's UDP helpers; it passes whatever the STUN
// hook wants, so the order between the two does not matter.
constexpr int kScreenLayer = 0;
// How far the SIP version is looked for: a request line longer than this
// (its Request-URI alone) is no request this phone takes.
constexpr size_t kMaxFirstLine = 8192;

bool Screen(struct sa* source, struct mbuf* mb, void* arg)
{
    (void)source;
    (void)arg;
    if (!mb)
        return false;
    // True consumes the datagram: nothing reads it after us.
    return !MayBeSipDatagram(mbuf_buf(mb), mbuf_get_left(mb));
}

}  // namespace

bool MayBeSipDatagram(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return false;
    // Keep-alives (RFC 5626 4.4.1) and leading line ends (RFC 3261 7.5).
    if (data[0] == '\r' || data[0] == '\n')
        return true;
    // STUN: binding requests libre answers, responses for the STUN hook.
    if (data[0] < 4)
        return true;
    const std::string_view text(reinterpret_cast<const char*>(data), size < kMaxFirstLine ? size : kMaxFirstLine);
    const std::string_view line = text.substr(0, text.find('\n'));
    // A response starts with the version, a request line ends with it; its
    // letters in any case (RFC 3261 25.1).
    for (size_t i = 0; i + 4 <= line.size(); ++i)
        if ((line[i] | 0x20) == 's' && (line[i + 1] | 0x20) == 'i' && (line[i + 2] | 0x20) == 'p' && line[i + 3] == '/')
            return true;
    return false;
}

bool ScreenSipSocket(struct udp_sock* socket)
{
    struct udp_helper* helper = nullptr;
    // The socket's list holds the helper and frees it with the socket.
    const int err = udp_register_helper(&helper, socket, kScreenLayer, nullptr, &Screen, nullptr);
    if (err)
        KQ_WARNING("UsageManager: no screen on a SIP UDP socket: " << err);
    return err == 0;
}

}  // namespace sipusage
