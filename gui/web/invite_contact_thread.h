// Invitations to chosen contacts of one contact service.
#pragma once

#include "web/invite_dialog.h"
#include "web/request_thread.h"
#include "web/skinned_window_ref.h"

class CInvites;
class CService;

// Made and completed on the GUI thread; Run (the base's) on its worker.
class CInviteContactThread : public CRequestThread {
public:
    // Invites the selected entries of `invites` (every entry with `all`),
    // never one who already uses the product; `service` as for the contact list.
    CInviteContactThread(IInviteDialog& owner, CService& service, CInvites& invites, bool all, const wxString& url,
                         const wxString& login, const wxString& password);

    // Drives the dialog while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // The reply's effect on `owner`: the invitation's result or the failure panel. GUI thread.
    void OnReply(IInviteDialog& owner);

private:
    IInviteDialog& m_owner;
    CSkinnedWindowRef m_window;
};
