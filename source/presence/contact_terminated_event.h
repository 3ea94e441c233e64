// The event that tells the GUI a contact's presence subscription ended for good.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CContactTerminated : public IEvent {
public:
    CContactTerminated(uint64_t account, uint64_t contact, int code, std::string text)
        : m_account(account), m_contact(contact), m_code(code), m_text(std::move(text))
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
    int m_code;
    std::string m_text;
};

}  // namespace vlm
