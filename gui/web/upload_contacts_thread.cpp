// The contact-list upload.
#include "web/upload_contacts_thread.h"

#include "foundation/contacts.h"
#include "foundation/property_bag.h"
#include "web/up_down.h"
#include "web/xcap_failure.h"

namespace {

// Turns the contacts into one XML document when the object is made and later sends it in a single
// HTTP PUT. BuildDocument puts a named "list" under the root and fills it in the order of
// CContacts. Run needs that finished document, and OnComplete tests the status Run stored.
constexpr const char* kListName = "Kavrin contact list";

}  // namespace

CUploadContactsThread::CUploadContactsThread(CContacts& contacts, const wxString& location, const wxString& login,
                                             const wxString& password)
    : CRemoteContactThread(location, login, password)
{
    BuildDocument(contacts, m_document);
}

void CUploadContactsThread::BuildDocument(const CContacts& contacts, CxmlDocument& document)
{
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "resource-lists");
    root->AddAttribute("xmlns", "urn:ietf:params:xml:ns:resource-lists");
    root->AddAttribute("xmlns:kavrin", "kavrin");
    // The document owns the root from here on, and with it every node added below.
    document.SetRoot(root);
    auto* list = new wxXmlNode(root, wxXML_ELEMENT_NODE, "list");
    list->AddAttribute("name", kListName);
    // Each entry goes after the previous one: appending walks every sibling.
    wxXmlNode* last = nullptr;
    // With no contacts the loop does not run, and the document holds an empty "list".
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        // Made without a parent, because the constructor that takes one would put the entry in
        // front of its siblings and reverse the order.
        auto* entry = new wxXmlNode(wxXML_ELEMENT_NODE, "entry");
        if (last)
            list->InsertChildAfter(entry, last);
        else
            list->AddChild(entry);
        last = entry;
        CPropertyNode bag(entry);
        contacts.Item(i)->ExchangeXcapEntry(bag, true);
    }
}

int64_t CUploadContactsThread::Run()
{
    CUpDown client;
    Prepare(client);
    m_status = client.PutXml(GetRequestUrl(), m_document, m_document, kContentType, GetHttpUser(), GetPassword(),
                             kHttpAuthBasic);
    return m_status;
}

bool CUploadContactsThread::OnComplete()
{
    if (m_status != 200)
        ShowXcapFailure("error_upload_contact", m_status, true);
    return false;
}
