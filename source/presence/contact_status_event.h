// The event that tells the GUI a watched contact's presence.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CContactStatus : public IEvent {
public:
    CContactStatus(uint64_t account, uint64_t contact, int status, std::string note)
        : m_account(account), m_contact(contact), m_status(status), m_note(std::move(note))
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_account;
    uint64_t m_contact;
    int m_status;
    std::string m_note;
};

}  // namespace vlm
