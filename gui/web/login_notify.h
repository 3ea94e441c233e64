// The handler of the online-service account's engine account: registration drives the main window's connection display.
#pragma once

#include "app/user.h"

// GUI thread; owned by the service account, called from the event pump.
class CLoginNotify : public CUser {
public:
    explicit CLoginNotify(CAccount& account) : CUser(account), m_account(account) {}

    void OnRegistered(const char* text, int newMessages, int oldMessages) override;
    void OnUnregistered() override;
    // Posts the sign-in failure (1101) with the engine's code, then the
    // account's own handling; its contacts go offline.
    void OnRegistrationFailed(int registering, int code) override;

private:
    CAccount& m_account;
};
