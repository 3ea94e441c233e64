// A body with its type: the SDP of an offer or answer, an INFO or MESSAGE
// payload, a NOTIFY document.
#pragma once

#include <string>

#include "sip_usage/sip_message.h"

namespace sipusage {

// A value type.
struct MessageBody {
    std::string type;  // "application/sdp", with parameters when the sender wrote some
    std::string data;

    bool Empty() const { return data.empty(); }
    // The body of `message` with its Content-Type as written.
    static MessageBody Of(const SipMessage& message)
    {
        const std::string* type = message.Header("Content-Type");
        return MessageBody{type ? *type : std::string(), message.Body()};
    }
    // Puts it into `message` (Content-Type and body).
    void Into(SipMessage& message) const
    {
        if (data.empty())
            message.ClearBody();
        else
            message.SetBody(type, data);
    }
};

}  // namespace sipusage
