// A person in the user's contact list, with its saved windows and its links to the engine and open windows.
#pragma once

#include <memory>

#include "bindings/control_interfaces.h"
#include "foundation/chat_windows.h"
#include "foundation/control_ptr.h"
#include "foundation/person.h"
#include "foundation/window_pos.h"

class CAccount;
class CPeer;
class wxWindow;

// GUI thread. Owns its presence watch (the engine's contact), the presence
// handler that receives the watch's events and a pending incoming
// subscription request; the windows only register themselves here.
class CContact : public CPerson {
public:
    // A new ident and a random avatar; no links.
    CContact();
    // Detaches and closes the open windows, then ends every engine link.
    ~CContact() override;

    // The person keys, then "window_chat" and "window_history".
    void Exchange(CPropertyBag& bag, bool save) override;

    IChatWindow* GetChatDialog() const { return m_chat; }
    void SetChatDialog(IChatWindow* window) { m_chat = window; }
    IChatHistoryWindow* GetHistoryDialog() const { return m_history; }
    void SetHistoryDialog(IChatHistoryWindow* window) { m_history = window; }

    // Ends the old watch; watches "phone" through the account's engine
    // account when there is one. No phone, no account: not watched.
    void Subscribe(CAccount* account);
    // Refuses a pending request, goes offline and ends the watch.
    void ResetPresence();
    // Answers a pending request with the user's own state (accepted from
    // online up) and shows that state in the chat window.
    void AnswerSubscription(ContactState own);
    // Takes the request over (releasing one held before) and, while the
    // contact seems offline, asks the watch for a fresh report.
    void SetSubscription(ISubsControl* request);
    ISubsControl* GetSubscription() const { return m_request.Get(); }
    // Forgets the request without answering or releasing it (the engine ended it).
    ISubsControl* DropSubscription() { return m_request.Detach(); }
    CPeer* GetPeer() const { return m_peer.get(); }
    IPeerControl* GetPeerControl() const { return m_watch.Get(); }
    // The engine ended the watch: drops the request, releases the watch and
    // deletes the presence handler, which may be the caller; the caller
    // touches nothing of itself afterwards.
    void EndPresenceWatch();

    // Deletes the chat history file; with `confirm` after the user's Yes.
    // False when there is none, the user declines or it cannot be deleted
    // (then "error_clear_history" is shown, or logged without `confirm`).
    bool ClearChatHistory(bool confirm, wxWindow* parent);

    CWindowPos windowChat;
    CWindowPos windowHistory;

private:
    IChatWindow* m_chat = nullptr;
    IChatHistoryWindow* m_history = nullptr;
    TControlPtr<IPeerControl> m_watch;
    std::unique_ptr<CPeer> m_peer;
    TControlPtr<ISubsControl> m_request;
};
