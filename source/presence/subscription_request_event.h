// The event that somebody asks to watch an account's presence.
#pragma once

#include <cstdint>
#include <string>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CSubscriptionRequest : public IEvent {
public:
    // `subscriber` is the engine handle of an incoming subscription, or -1
    // when the server holds the watcher's subscription, not this phone.
    CSubscriptionRequest(uint64_t user, uint64_t subscriber, std::string first, std::string second,
                         std::string third)
        : m_user(user), m_subscriber(subscriber), m_first(std::move(first)), m_second(std::move(second)),
          m_third(std::move(third))
    {
    }

    // Calls OnSubscriptionRequest with the account, the subscriber and the three texts.
    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_user;
    uint64_t m_subscriber;
    std::string m_first;
    std::string m_second;
    std::string m_third;
};

}  // namespace vlm
