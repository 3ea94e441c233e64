// The download of the provider list: ready-made account templates for the account wizard.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "foundation/worker_thread.h"
#include "foundation/xml_document.h"
#include "web/account_wizard.h"
#include "web/skinned_window_ref.h"

// Made and completed on the GUI thread; Run on its worker touches only the
// URL, the status and the reply.
class CDownloadAccountThread : public CWorkerThread {
public:
    // The list at `url` (https only: its templates carry hosts and passwords) for `wizard`.
    CDownloadAccountThread(IAccountWizard& wizard, const wxString& url);

    int64_t Run() override;
    // Drives the wizard while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // The list on "Panel.List" after a 200, "Panel.None" (the old list kept) otherwise. GUI thread.
    void OnReply(IAccountWizard& wizard);

    int64_t GetStatus() const { return m_status; }
    CxmlDocument& GetReply() { return m_reply; }
    // Sets the outcome as Run would, for a caller that filled the reply itself.
    void SetStatus(int64_t status) { m_status = status; }

private:
    wxString m_url;
    IAccountWizard& m_wizard;
    CSkinnedWindowRef m_window;
    int64_t m_status = 0;
    CxmlDocument m_reply;
};
