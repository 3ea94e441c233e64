// The event that an accepted watcher's subscription to an account has ended.
#pragma once

#include <cstdint>
#include <string>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CSubscriptionTerminated : public IEvent {
public:
    CSubscriptionTerminated(uint64_t user, uint64_t subscriber, std::string text)
        : m_user(user), m_subscriber(subscriber), m_text(std::move(text))
    {
    }

    // Calls OnSubscriptionTerminated with the account, the subscriber and the text.
    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_user;
    uint64_t m_subscriber;
    std::string m_text;
};

}  // namespace vlm
