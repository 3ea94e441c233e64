// What the phone model, its calls and its accounts ask of the main window and its dialogs.
#pragma once

#include <wx/string.h>

class CCall;
class CHistory;
class CPerson;

// How the user answered the prompt for a stranger's request.
enum class ContactPrompt {
    kNoPrompt,  // the skin has no prompt window
    kDeclined,
    kAccepted,  // accepted with "add to the contacts" unticked
    kAcceptedAndAdd,
};

// GUI thread, every operation. The main window implements it and sets itself
// on the phone model (CPhone::SetWindow) while it exists.
class IPhoneWindow {
public:
    virtual ~IPhoneWindow() = default;
    virtual void SetDefaultAccount(const wxString& name) = 0;
    // Shows an incoming call (the dialog, or an answer after the automatic delay).
    virtual void ShowIncomingCall(CCall* call, int value) = 0;
    // The call has ended: its history record, its removal from the model, its deletion.
    virtual void OnCallEnded(CCall* call) = 0;
    virtual void UpdatePages() = 0;
    virtual void RefreshContacts() = 0;
    // Takes the record over.
    virtual void AddHistory(CHistory* record) = 0;
    // The error box of a language key, with the tags set before.
    virtual void ShowError(const wxString& key) = 0;
    // Makes the call the current one.
    virtual void SelectCall(CCall* call) = 0;
    // Moves the call to the fax view.
    virtual void OnFaxCall(CCall* call) = 0;
    virtual void OnUrlReceived(const wxString& url) = 0;
    // A call built for a transfer request: accept, refuse or ask the user.
    virtual void OnTransferRequest(CCall* call) = 0;
    virtual void SaveContact(CPerson* person) = 0;
    // Refills the contact page when it exists.
    virtual void FillContactPage() = 0;
    // Brings the main window up and asks, in the skin's "Dialog.Contact.Prompt"
    // with the message of `messageKey` (tags {phone} and {account} set), whether
    // a stranger may go on; modal.
    virtual ContactPrompt PromptAddContact(const wxString& messageKey) = 0;
    // The connection display of the online service (forced: redrawn even when unchanged).
    virtual void RefreshStatus(bool force) = 0;
    // Signing in to the online service failed with the registration code:
    // the window posts itself its sign-in-failed command (1101) carrying it.
    virtual void OnSignInFailed(int code) = 0;
};
