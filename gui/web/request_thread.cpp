// One request to the account service.
#include "web/request_thread.h"

#include "bindings/engine_table.h"
#include "foundation/localisation.h"
#include "foundation/property_exchange.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "web/up_down.h"

// One document serves as request and reply: the constructor fills it, Run posts it and lets the
// reply take its place, and the readers then look for the reply's root in it. The static helpers
// do the same work for callers that keep documents of their own.
CRequestThread::CRequestThread(const wxString& url, const wxString& login, const wxString& password,
                               const wxString& requestType)
    : m_url(url)
{
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, kRequestRootName);
    m_document.SetRoot(root);
    WriteCommonChildren(root, requestType, login.Lower(), &password);
}

int64_t CRequestThread::Run()
{
    // The same document goes in twice; this works because PostXml serialises the request before
    // the reply is loaded.
    m_status = Post(m_url, m_document, m_document);
    // The outcome travels in m_status, not in the return value.
    return 0;
}

void CRequestThread::WriteCommonChildren(wxXmlNode* root, const wxString& requestType, const wxString& login,
                                         const wxString* password)
{
    CallManagerApi& api = EngineApi();
    // The table may lack this entry; the version is then the bare prefix, "1.15.".
    wxString revision = api.GetLibraryRevision ? FromUtf8(api.GetLibraryRevision()) : wxString();
    CPropertyNode bag(root);
    bag.Write("type", requestType);
    bag.Write("login", login);
    if (password)
        bag.Write("password", *password);
    bag.Write("version", wxString(kRequestVersionPrefix) + revision);
    bag.Write("phone", wxString(kRequestProductName));
    bag.Write("os", wxString(kRequestOs));
}

int64_t CRequestThread::Post(const wxString& url, CxmlDocument& reply, const CxmlDocument& request)
{
    CUpDown client;
    // Every request carries the user's password in its body.
    client.RequireHttps();
    return client.PostXml(url, reply, request, kRequestContentType, wxString(), wxString(), kHttpAuthBasic);
}

wxString CRequestThread::ReadReplyStatus(CxmlDocument& reply)
{
    CPropertyNode bag(reply, kReplyRootName);
    return ReadPropertyString(bag, "status", wxString());
}

void CRequestThread::SetFailureTags(int64_t status)
{
    SetTagInt("{error_code}", static_cast<int>(status));
    SetTag("{error_text}", GetMessageText("error_network", false));
}

wxXmlNode* CRequestThread::GetReplyRoot()
{
    wxXmlNode* root = m_document.GetRoot();
    // After a failed exchange the document still holds the root "request", so the name test yields
    // null.
    return root && root->GetName() == kReplyRootName ? root : nullptr;
}
