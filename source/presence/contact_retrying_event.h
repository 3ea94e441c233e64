// The event that tells the GUI a contact's presence subscription is being retried.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CContactRetrying : public IEvent {
public:
    CContactRetrying(uint64_t account, uint64_t contact) : m_account(account), m_contact(contact) {}

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
};

}  // namespace vlm
