// The event that tells the GUI what an account's mailbox holds.
#pragma once

#include <cstdint>
#include <string>

#include "core/event.h"

namespace vlm {

// Built on the SIP thread, fired on the GUI thread.
class CMessagesWaiting : public IEvent {
public:
    // Counts are -1 where the summary did not say; `account` is the user
    // part of the Message-Account, empty when there was none.
    CMessagesWaiting(uint64_t user, int waiting, int newCount, int oldCount, int urgentNew, int urgentOld,
                     std::string account)
        : m_user(user), m_waiting(waiting), m_new(newCount), m_old(oldCount), m_urgentNew(urgentNew),
          m_urgentOld(urgentOld), m_account(std::move(account))
    {
    }

    // Calls OnMessagesWaiting; an empty account text goes as a null pointer.
    long Fire(CallManagerCallbacks* callbacks) override;

private:
    uint64_t m_user;
    int m_waiting;
    int m_new;
    int m_old;
    int m_urgentNew;
    int m_urgentOld;
    std::string m_account;
};

}  // namespace vlm
