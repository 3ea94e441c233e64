// The chat window and the chat-history window of one contact, as the contact model sees them.
#pragma once

#include <wx/string.h>

class CContact;
class CPerson;

// Implemented by the chat dialog; the window registers itself with its
// contact (CContact::SetChatDialog) while it is open. GUI thread.
class IChatWindow {
public:
    virtual ~IChatWindow() = default;
    // Shows `person`'s presence: the contact's, or the user's own.
    virtual void UpdatePresence(const CPerson& person) = 0;
    virtual void OnTyping(CContact& contact, bool typing) = 0;
    // Shows a received message and adds it to the contact's chat history.
    virtual void OnIncomingMessage(CContact& contact, const wxString& senderName, const wxString& senderAddress,
                                   const wxString& text, int length) = 0;
    virtual void OnOutgoingMessage(CContact& contact, int length, const wxString& text) = 0;
    virtual void ShowMessageError(CContact& contact, int length, const wxString& text, int cause) = 0;
    // The contact is going away: the window forgets it before it is closed.
    virtual void DetachContact() = 0;
    virtual void Close() = 0;
};

// Implemented by the chat-history dialog. GUI thread.
class IChatHistoryWindow {
public:
    virtual ~IChatHistoryWindow() = default;
    // The contact is going away: the window forgets it before it is closed.
    virtual void ClearContact() = 0;
    virtual void Close() = 0;
};
