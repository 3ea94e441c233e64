// Conversions between libre's message and address types and this layer's.
#include "sip_usage/libre_message.h"

#include "sip_usage/libre.h"

namespace sipusage {

std::string AddressText(const struct sa* address)
{
    char buffer[64] = {0};
    if (!address || sa_ntop(address, buffer, sizeof buffer) != 0)
        return std::string();
    return buffer;
}

int LibreTransport(TransportType type)
{
    switch (type) {
    case TransportType::Udp: return SIP_TRANSP_UDP;
    case TransportType::Tcp: return SIP_TRANSP_TCP;
    case TransportType::Tls: return SIP_TRANSP_TLS;
    }
    return SIP_TRANSP_UDP;
}

TransportType FromLibreTransport(int libreTransport)
{
    switch (libreTransport) {
    case SIP_TRANSP_TCP: return TransportType::Tcp;
    case SIP_TRANSP_TLS: return TransportType::Tls;
    default: return TransportType::Udp;
    }
}

TransportTuple TupleFromLibre(const struct sa* address, int libreTransport)
{
    TransportTuple tuple;
    tuple.transport = FromLibreTransport(libreTransport);
    tuple.address = AddressText(address);
    tuple.port = address ? sa_port(address) : 0;
    return tuple;
}

std::unique_ptr<SipMessage> FromLibre(const struct sip_msg* msg, std::string* error)
{
    if (!msg || !msg->mb) {
        if (error)
            *error = "no message";
        return nullptr;
    }
    // The message starts at its start line (libre skips leading line ends)
    // and ends where libre's buffer says.
    const char* start = msg->req ? msg->met.p : msg->ver.p;
    const char* bufferStart = reinterpret_cast<const char*>(msg->mb->buf);
    const char* end = bufferStart + msg->mb->end;
    if (!start || start < bufferStart || start > end) {
        if (error)
            *error = "no start line";
        return nullptr;
    }
    std::unique_ptr<SipMessage> message = SipMessage::Parse(start, static_cast<size_t>(end - start), error);
    if (!message)
        return nullptr;
    message->SetSource(TupleFromLibre(&msg->src, msg->tp));
    message->SetDestination(TupleFromLibre(&msg->dst, msg->tp));
    return message;
}

}  // namespace sipusage
