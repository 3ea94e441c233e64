// The transport, address and port a message came from or went to.
#include "sip_usage/transport_tuple.h"

namespace sipusage {

std::string TransportTuple::ToString() const
{
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return std::string(TransportName(transport)) + " " + host + ":" + std::to_string(port);
}

}  // namespace sipusage
