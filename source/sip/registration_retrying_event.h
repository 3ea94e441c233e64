// The event that an account will try its registration (or its removal) again.
#pragma once

#include <cstdint>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CRegistrationRetrying : public IEvent {
public:
    // `registering`: 1 while registering, 0 while unregistering.
    CRegistrationRetrying(uint64_t accountId, int registering, int seconds)
        : m_accountId(accountId), m_registering(registering), m_seconds(seconds)
    {
    }

    // Calls OnUserRegistrationRetrying with the account, the flag and the seconds.
    long Fire(CallManagerCallbacks* callbacks) override;

    uint64_t AccountId() const { return m_accountId; }
    int Registering() const { return m_registering; }
    int Seconds() const { return m_seconds; }

private:
    uint64_t m_accountId;
    int m_registering;
    int m_seconds;
};

}  // namespace vlm
