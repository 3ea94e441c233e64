// The presence handler of one watched contact: presence, typing and messages into the contact and its chat window.
#pragma once

#include "bindings/handler_interfaces.h"

class CContact;

// GUI thread (the pump delivers every event). Owned by its contact, which
// deletes it when the watch ends, even from inside OnSubscriptionEnded.
class CPeer : public IPeerHandler {
public:
    explicit CPeer(CContact& contact) : m_contact(contact) {}

    // The contact goes offline and ends its watch; this handler is deleted
    // before the call returns.
    void OnSubscriptionEnded(int code, const char* text) override;
    // A changed state is logged, stored and shown; an unchanged one does nothing.
    void OnPresence(int status, const char* note) override;
    void OnComposing(const char* fromAddress, const char* fromName, int state) override;
    // Plain text from a party that is not blocked: the new-message sound, the
    // chat window (opened or iconized) and the message in it. Others are dropped.
    void OnMessage(const char* fromAddress, const char* fromName, const char* contentType, int length,
                   const char* body) override;
    void OnMessageSent(int length, const char* text) override;
    void OnMessageFailed(int length, const char* text, int cause) override;

private:
    CContact& m_contact;
};
