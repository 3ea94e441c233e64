// What an account needs of the program around it: the contacts it watches, the application's STUN server,
// the handler of its engine account.
#pragma once

class CAccount;
class CContacts;
class COptions;
class IUserHandler;

// GUI thread. The phone model sets itself while it exists; without it an
// account watches no contacts and its engine account gets a do-nothing handler.
class IAccountContext {
public:
    virtual ~IAccountContext() = default;
    virtual COptions* GetAccountOptions() = 0;
    virtual CContacts* GetAccountContacts() = 0;
    // A new handler for the engine account of `account` (owned by the account).
    virtual IUserHandler* MakeUserHandler(CAccount& account) = 0;
    // The online-service account waited for the network: made anew and registered the way sign-in does.
    virtual void RegisterServiceAccountAgain() = 0;
};

IAccountContext* GetAccountContext();
void SetAccountContext(IAccountContext* context);
