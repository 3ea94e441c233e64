// The event that tells the GUI an account's presence publication is being retried.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CPublicationRetrying : public IEvent {
public:
    explicit CPublicationRetrying(uint64_t account) : m_account(account) {}

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
};

}  // namespace vlm
