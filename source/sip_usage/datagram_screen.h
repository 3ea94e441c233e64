// What reaches libre's SIP reader from a UDP socket: datagrams that cannot be
// SIP are dropped before it spends time on them (a flood of garbage must not
// starve real requests).
#pragma once

#include <cstddef>
#include <cstdint>

struct udp_sock;

namespace sipusage {

// Whether a datagram may hold a SIP message, a keep-alive or a STUN message:
// line ends alone, a first octet of STUN's (0 to 3), or a first line that
// names the SIP version. Cheap: the first line is looked at once.
bool MayBeSipDatagram(const uint8_t* data, size_t size);

// SIP thread: puts the screen on a SIP UDP socket of libre's; the socket
// owns it from then on. False when libre refused it.
bool ScreenSipSocket(struct udp_sock* socket);

}  // namespace sipusage
