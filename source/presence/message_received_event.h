// The event that hands the GUI an instant message that arrived.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CMessageReceived : public IEvent {
public:
    CMessageReceived(uint64_t account, uint64_t contact, std::string user, std::string displayName,
                     std::string contentType, std::string body)
        : m_account(account), m_contact(contact), m_user(std::move(user)), m_displayName(std::move(displayName)),
          m_contentType(std::move(contentType)), m_body(std::move(body))
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
    std::string m_user;
    std::string m_displayName;
    std::string m_contentType;
    std::string m_body;
};

}  // namespace vlm
