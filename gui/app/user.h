// The handler of one engine account: registration, voice mail, incoming calls and strangers' requests.
#pragma once

#include <wx/string.h>

#include "bindings/handler_interfaces.h"

class CAccount;
class CPerson;

// GUI thread; owned by its account, called from the event pump.
class CUser : public IUserHandler {
public:
    explicit CUser(CAccount& account) : m_account(account) {}

    void OnRegistered(const char* text, int newMessages, int oldMessages) override;
    void OnRetry(int registering, int seconds) override;
    void OnUnregistered() override;
    void OnRegistrationFailed(int registering, int code) override;
    void OnIncomingCall(ICallControl* control, const char* party, const char* user, const char* uri,
                        const char* calledUser, int value) override;
    void OnMessage(const char* fromAddress, const char* fromName, const char* contentType, int length,
                   const char* body) override;
    void OnSubscriptionRequest(ISubsControl* control, const char* a, const char* subscriber, const char* c) override;
    void OnSubscriptionTerminated(ISubsControl* control, const char* text) override;
    void OnMessageWaiting(bool waiting, int newCount, int oldCount, int urgentNew, int urgentOld,
                          const char* text) override;

    // Asks the user whether a stranger may go on; true when a rule for the
    // address existed or the user accepted. A request while the prompt is
    // open, or without a prompt in the skin, is refused and the address made
    // invisible, so a retry is refused too.
    bool PromptAddContact(const wxString& address, const wxString& accountName, const wxString& messageKey);
    CPerson* GetContactForRequest(const wxString& address, const wxString& accountName, const wxString& messageKey);
    void SetRegistrationError(long code);

protected:
    CAccount& GetAccount() const { return m_account; }

private:
    // "user@domain" (SIP) or "user@host" (IAX2) for the log.
    wxString AccountText() const;

    CAccount& m_account;
    long m_newMessages = -1;
    long m_oldMessages = -1;
};
