// The contacts the user has at one contact service, fetched for an invite dialog.
#pragma once

#include "web/invite_dialog.h"
#include "web/request_thread.h"
#include "web/skinned_window_ref.h"

class CService;

// Made and completed on the GUI thread; Run (the base's) on its worker.
class CGetContactListThread : public CRequestThread {
public:
    // The request names `service` with the user's login and secret there:
    // this request and the invitation are the only ones that carry the secret.
    CGetContactListThread(IInviteDialog& owner, CService& service, const wxString& url, const wxString& login,
                          const wxString& password);

    // Drives the dialog while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // The reply's effect on `owner`: the service's contacts, all selected, or the failure panel. GUI thread.
    void OnReply(IInviteDialog& owner);

    // The failure panel of the invite dialogs: "Service.Next" when another
    // service follows, "Button.Close" when none does.
    static void ShowFailure(IInviteDialog& owner);
    // The request's "service" element: type, name, login and secret, each written even when empty.
    static void WriteService(wxXmlNode* root, CService& service);

private:
    IInviteDialog& m_owner;
    CSkinnedWindowRef m_window;
};
