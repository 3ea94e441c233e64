// The event that tells the GUI an account's presence publication was given up.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CPublicationFailed : public IEvent {
public:
    explicit CPublicationFailed(uint64_t account) : m_account(account) {}

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
};

}  // namespace vlm
