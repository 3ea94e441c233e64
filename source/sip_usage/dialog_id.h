// The identity of a dialog: Call-ID and the two tags (RFC 3261 12).
#pragma once

#include <string>
#include <tuple>

namespace sipusage {

// A value type.
struct DialogId {
    std::string callId;
    std::string localTag;
    std::string remoteTag;

    bool operator<(const DialogId& other) const
    {
        return std::tie(callId, localTag, remoteTag) < std::tie(other.callId, other.localTag, other.remoteTag);
    }
    bool operator==(const DialogId& other) const
    {
        return callId == other.callId && localTag == other.localTag && remoteTag == other.remoteTag;
    }
};

}  // namespace sipusage
