// The event that tells the GUI an instant message was not delivered.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CMessageFailed : public IEvent {
public:
    CMessageFailed(uint64_t account, uint64_t contact, uint64_t message, std::string text, int cause)
        : m_account(account), m_contact(contact), m_message(message), m_text(std::move(text)), m_cause(cause)
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
    uint64_t m_message;
    std::string m_text;
    int m_cause;
};

}  // namespace vlm
