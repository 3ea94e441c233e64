// Puts an account's public address into the topmost Via of its requests:
// a STUN server's mapping of the SIP socket, or a fixed address the
// registrar reported.
#pragma once

#include <memory>

#include "sip_usage/message_decorator.h"
#include "sip_usage/sip_uri.h"

class StunServer;

// Runs on the thread that sends (the SIP thread); holds a copy of its fixed
// address and only a weak reference to its server, whose lock guards the mapping.
class StunMessageDecorator : public sipusage::MessageDecorator {
public:
    // Follows the server's current mapping; changes nothing once the server is gone.
    explicit StunMessageDecorator(std::weak_ptr<const StunServer> server);
    // Writes the host and port of `fixed`.
    explicit StunMessageDecorator(const sipusage::SipUri& fixed);
    StunMessageDecorator(const StunMessageDecorator& other) = default;

    void decorateRequest(sipusage::SipMessage& request, const sipusage::TransportTuple& source,
                         const sipusage::TransportTuple& destination) override;
    void decorateMessage(sipusage::SipMessage& message);
    // Nothing is undone.
    void rollbackMessage(sipusage::SipMessage& message);
    std::shared_ptr<StunMessageDecorator> clone() const;

private:
    std::weak_ptr<const StunServer> m_server;
    bool m_hasServer = false;
    sipusage::SipUri m_fixed;
};
