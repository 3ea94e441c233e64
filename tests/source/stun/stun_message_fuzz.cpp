// Arbitrary datagrams through both receive paths of STUN responses: the
// hook on the SIP socket and the reader of a mapped port's replies.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/log.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/usage_manager.h"
#include "stun/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (Log::SetLevel(Log::None), true);
    (void)quiet;
    static sipusage::UsageManager manager(std::make_shared<sipusage::MasterProfile>());
    static sipusage::UdpTransport transport(manager);
    transport.OnDatagram(data, size);
    StunMessage message;
    StunMessage::Parse(data, size, message);
    return 0;
}
