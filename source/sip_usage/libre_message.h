// Conversions between libre's message and address types and this layer's.
#pragma once

#include <memory>
#include <string>

#include "sip_usage/sip_message.h"
#include "sip_usage/transport_tuple.h"

struct sip_msg;
struct sa;

namespace sipusage {

// Parses the bytes of a message libre received; null when this layer's
// parser refuses them (`error` says why). Source and destination are set.
std::unique_ptr<SipMessage> FromLibre(const struct sip_msg* msg, std::string* error = nullptr);
TransportTuple TupleFromLibre(const struct sa* address, int libreTransport);
std::string AddressText(const struct sa* address);
int LibreTransport(TransportType type);
TransportType FromLibreTransport(int libreTransport);

}  // namespace sipusage
