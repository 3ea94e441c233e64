// Arbitrary datagrams through both receive paths of STUN responses: the
// hook on the SIP socket and the reader of a mapped port's replies.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/log.h"
#include "sip/stun_server.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/transport_tuple.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/usage_manager.h"
#include "stun/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (Log::SetLevel(Log::None), true);
    (void)quiet;
    static sipusage::UsageManager manager(std::make_shared<sipusage::MasterProfile>());
    static sipusage::UdpTransport transport(manager);
    // A test whose transaction id the input may hit: all zeros but the first byte.
    static bool recorded = [] {
        transport.stunSendTest(sipusage::TransportTuple{sipusage::TransportType::Udp, "127.0.0.1", 9}, false, false, 1);
        return true;
    }();
    (void)recorded;
    transport.OnDatagram(data, size);
    sipusage::TransportTuple mapped, changed;
    transport.stunResult(mapped, changed, 1);

    static StunServer server(1);
    StunPortEntry entry;
    entry.transactionId[0] = 1;
    server.TakePortReply(entry, data, size, 0);
    StunMessage message;
    StunMessage::Parse(data, size, message);
    return 0;
}
