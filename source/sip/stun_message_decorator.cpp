// The public address in the topmost Via of an account's requests.
#include "sip/stun_message_decorator.h"

#include "sip/stun_server.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/via_header.h"

StunMessageDecorator::StunMessageDecorator(std::weak_ptr<const StunServer> server)
    : m_server(std::move(server)), m_hasServer(true)
{
}

StunMessageDecorator::StunMessageDecorator(const sipusage::SipUri& fixed) : m_fixed(fixed) {}

void StunMessageDecorator::decorateRequest(sipusage::SipMessage& request, const sipusage::TransportTuple& source,
                                           const sipusage::TransportTuple& destination)
{
    (void)source;
    (void)destination;
    decorateMessage(request);
}

void StunMessageDecorator::decorateMessage(sipusage::SipMessage& message)
{
    if (m_hasServer) {
        // A server removed from the engine may still be reached by the
        // profile of an older usage: it then changes nothing.
        if (std::shared_ptr<const StunServer> server = m_server.lock())
            if (server->DecorateVia(message))
                return;
    }
    sipusage::ViaHeader via;
    if (!message.GetTopVia(via))
        return;
    // A server decorator leaves the Via alone while its mapping is not usable.
    if (m_fixed.Host().empty() || m_fixed.Port() == 0)
        return;
    message.SetTopViaSentBy(m_fixed.Host(), m_fixed.Port());
}

void StunMessageDecorator::rollbackMessage(sipusage::SipMessage& message)
{
    (void)message;
}

std::shared_ptr<StunMessageDecorator> StunMessageDecorator::clone() const
{
    return std::make_shared<StunMessageDecorator>(*this);
}
