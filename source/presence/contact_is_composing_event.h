// The event that tells the GUI whether a chat peer is typing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CContactIsComposing : public IEvent {
public:
    CContactIsComposing(uint64_t account, uint64_t contact, std::string user, std::string displayName,
                        std::string contentType, int state, std::string lastActive)
        : m_account(account), m_contact(contact), m_user(std::move(user)), m_displayName(std::move(displayName)),
          m_contentType(std::move(contentType)), m_state(state), m_lastActive(std::move(lastActive))
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
    std::string m_user;
    std::string m_displayName;
    std::string m_contentType;
    int m_state;
    std::string m_lastActive;
};

}  // namespace vlm
