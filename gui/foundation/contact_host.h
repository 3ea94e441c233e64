// What the contact model and the presence handlers ask of the rest of the program.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include "foundation/contact_state.h"

class CContact;
class CPerson;
class wxWindow;

// Message box styles of the skinned message boxes.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxYesNo = 2;

// The phone model (avatars, the user's own record, blocking, the new-message
// sound), the main window (refreshing the pages, chat windows, the names of
// presence states) and the skinned message boxes, behind one interface that
// the application implements. Until it sets one, a host that does nothing
// stands in: no avatar, nobody blocked, every question answered No. GUI thread.
class IContactHost {
public:
    virtual ~IContactHost() = default;

    // A picture of the avatars list, empty when the list is empty.
    virtual wxString GetRandomAvatar() { return wxString(); }
    // The user's own record (the profile); null when there is none.
    virtual const CPerson* GetOwnRecord() { return nullptr; }
    // The party's privacy rule blocks it.
    virtual bool IsBlocked(const wxString& /*phone*/) { return false; }
    virtual void PlayNewMessageSound() {}
    // Re-applies the filter to the contact and history pages.
    virtual void RefreshContacts() {}
    // Finds or creates the contact's chat window, shown or iconized by `flag`;
    // the window registers itself with the contact.
    virtual void OpenChat(CContact& /*contact*/, int /*flag*/) {}
    // The English name of a state ("Online", ...), empty for other values.
    virtual wxString GetPresenceStateText(ContactState /*state*/) { return wxString(); }
    // A contact's state from a received presence: offline unless `online`,
    // else the state the note names.
    virtual ContactState GetPeerPresence(bool online, const wxString& /*note*/)
    {
        return online ? kStateOnline : kStateOffline;
    }
    // A skinned box with the language message `textKey` captioned with the
    // dialog text `captionKey`; the button pressed.
    virtual int MessageBoxByKeys(wxWindow* /*parent*/, const wxString& /*textKey*/, const wxString& /*captionKey*/,
                                 int /*style*/)
    {
        return wxID_NO;
    }
    virtual int SkinMessageBox(const wxString& /*text*/, const wxString& /*caption*/, int /*style*/,
                               wxWindow* /*parent*/)
    {
        return wxID_OK;
    }
};

// The host in use: the one set, else the stand-in.
IContactHost& GetContactHost();
// Null restores the stand-in. The host outlives every contact.
void SetContactHost(IContactHost* host);
