// The contact-list download.
#include "web/download_contact_thread.h"

#include "foundation/account_context.h"
#include "foundation/contact_host.h"
#include "foundation/contact_server.h"
#include "foundation/contacts.h"
#include "foundation/debug_log.h"
#include "foundation/property_bag.h"
#include "web/up_down.h"

namespace {

CContact* FindByIdent(CContacts& contacts, long ident)
{
    for (size_t i = 0; i < contacts.GetCount(); ++i)
        if (contacts.Item(i)->ident.Get() == ident)
            return contacts.Item(i);
    return nullptr;
}

// An empty phone names nobody: matching it would overwrite whichever local
// contact happens to have none.
CContact* FindByPhone(CContacts& contacts, const wxString& phone)
{
    if (phone.empty())
        return nullptr;
    for (size_t i = 0; i < contacts.GetCount(); ++i)
        if (contacts.Item(i)->GetPhone() == phone)
            return contacts.Item(i);
    return nullptr;
}

}  // namespace

CDownloadContactThread::CDownloadContactThread(CContacts& contacts, uint32_t loadCounter, const wxString& location,
                                               const wxString& login, const wxString& password)
    : CRemoteContactThread(location, login, password), m_loadCounter(loadCounter), m_contacts(contacts)
{
}

int64_t CDownloadContactThread::Run()
{
    CUpDown client;
    Prepare(client);
    m_status = client.GetXml(GetRequestUrl(), m_reply, GetHttpUser(), GetPassword(), kHttpAuthBasic);
    return m_status;
}

bool CDownloadContactThread::OnComplete()
{
    if (!m_contacts.IsLoadCurrent(m_loadCounter))
        return false;
    if (m_status != 200) {
        Log("Contact list download failed", kLogDetail);
        return false;
    }
    wxXmlNode* list = FindList(m_reply);
    if (!list)
        return false;
    MergeEntries(m_contacts, list);
    // The merged list becomes the server's document.
    StartContactListUpload(m_contacts, GetRequestUrl(), GetLogin(), GetPassword());
    IAccountContext* context = GetAccountContext();
    if (COptions* options = context ? context->GetAccountOptions() : nullptr)
        m_contacts.SubscribeAll(*options);
    GetContactHost().RefreshContacts();
    return false;
}

wxXmlNode* CDownloadContactThread::FindList(CxmlDocument& document)
{
    wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != "resource-lists")
        return nullptr;
    return CPropertyBag::FindChild(root, "list");
}

void CDownloadContactThread::MergeEntries(CContacts& contacts, wxXmlNode* list)
{
    for (wxXmlNode* entry = list->GetChildren(); entry; entry = entry->GetNext()) {
        if (entry->GetType() != wxXML_ELEMENT_NODE || entry->GetName() != "entry")
            continue;
        CPropertyNode bag(entry);
        auto* fresh = new CContact;
        fresh->ExchangeXcapEntry(bag, false);
        CContact* found = FindByIdent(contacts, fresh->ident.Get());
        if (!found)
            found = FindByPhone(contacts, fresh->GetPhone());
        if (!found) {
            contacts.Add(fresh);
            continue;
        }
        delete fresh;
        // The user's own name for the contact survives every download.
        wxString display = found->GetDisplay();
        found->ExchangeXcapEntry(bag, false);
        found->display = display;
    }
}
