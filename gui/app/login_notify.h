// The handler of the online-service account: an account handler that also keeps the sign-in display current.
#pragma once

#include "app/user.h"

// GUI thread; owned by the service account, called from the event pump.
class CLoginNotify : public CUser {
public:
    using CUser::CUser;

    void OnRegistered(const char* text, int newMessages, int oldMessages) override;
    void OnUnregistered() override;
    // Reports the failed sign-in to the main window first; the account's
    // contacts go offline, since their presence came through it.
    void OnRegistrationFailed(int registering, int code) override;
};
