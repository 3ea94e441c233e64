// The invite wizard's first request: the contact services (mail, social networks, messengers) it offers.
#pragma once

#include "web/invite_wizard.h"
#include "web/request_thread.h"
#include "web/skinned_window_ref.h"

// Made and completed on the GUI thread; Run (the base's) on its worker.
class CGetServiceListThread : public CRequestThread {
public:
    CGetServiceListThread(IInviteWizard& owner, const wxString& url, const wxString& login, const wxString& password);

    // Drives the wizard while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // The reply's effect on `owner`: the service list, or the failure panel
    // without "Service.Next" (there is no service to go on to). GUI thread.
    void OnReply(IInviteWizard& owner);

private:
    IInviteWizard& m_owner;
    CSkinnedWindowRef m_window;
};
