// The request to restore a forgotten password.
#include "web/lost_password_thread.h"

#include "web/request_thread.h"
#include "web/web_deployment.h"
#include "web/web_message_boxes.h"

CLostPasswordThread::CLostPasswordThread(wxWindow* window, const wxString& email) : m_window(window), m_email(email)
{
}

int64_t CLostPasswordThread::Run()
{
    m_status = SendRequest(m_email, kRequestPasswordRestore, m_reply);
    return 0;
}

bool CLostPasswordThread::OnComplete()
{
    // The window is only a parent for the box, but a box over a window that
    // is gone would be shown at the program's exit: nothing then.
    if (wxWindow* window = m_window.get())
        OnReply(window);
    return false;
}

void CLostPasswordThread::OnReply(wxWindow* parent)
{
    if (m_status == 200 && CRequestThread::ReadReplyStatus(m_reply) == kReplySuccess)
        WebMessageBoxTitled(parent, "lost_password_ok", kMessageBoxOk);
    else
        ShowWebErrorBox(parent, "error_lost_password");
}

int64_t CLostPasswordThread::SendRequest(const wxString& login, const wxString& requestType, CxmlDocument& reply)
{
    CxmlDocument request;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, kRequestRootName);
    request.SetRoot(root);
    CRequestThread::WriteCommonChildren(root, requestType, login, nullptr);
    return CRequestThread::Post(CWebDeployment::RequestUrl(), reply, request);
}
