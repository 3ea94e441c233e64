// The download of the provider list.
#include "web/download_account_thread.h"

#include "web/up_down.h"

CDownloadAccountThread::CDownloadAccountThread(IAccountWizard& wizard, const wxString& url)
    : m_url(url), m_wizard(wizard), m_window(wizard.GetWindow())
{
}

int64_t CDownloadAccountThread::Run()
{
    CUpDown client;
    client.RequireHttps();
    m_status = client.GetXml(m_url, m_reply, wxString(), wxString(), kHttpAuthBasic);
    return 0;
}

bool CDownloadAccountThread::OnComplete()
{
    if (m_window.Get())
        OnReply(m_wizard);
    return false;
}

void CDownloadAccountThread::OnReply(IAccountWizard& wizard)
{
    bool received = m_status == 200;
    if (received)
        wizard.LoadProviders(m_reply);
    // Forced: the current panel is the waiting one, which has nothing to validate.
    wizard.ShowPanel(received ? kPanelProviderList : kPanelNoProviders, true);
}
