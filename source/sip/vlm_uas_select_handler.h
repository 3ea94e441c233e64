// Chooses the user profile that answers a request arriving from outside.
#pragma once

#include <memory>

namespace sipusage {
class SipMessage;
class UserProfile;
}  // namespace sipusage

// Called on the SIP thread by the dialog sets it is given to.
class VlmUASSelectHandler {
public:
    virtual ~VlmUASSelectHandler() = default;
    // The profile of the account `request` is meant for, or the master
    // profile when no account matches. Must be implemented.
    virtual std::shared_ptr<sipusage::UserProfile> SelectUserProfile(const sipusage::SipMessage& request) = 0;
};
