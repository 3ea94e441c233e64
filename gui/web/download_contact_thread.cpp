// The contact-list download.
#include "web/download_contact_thread.h"

#include <optional>

#include "foundation/account_context.h"
#include "foundation/contact_host.h"
#include "foundation/contact_server.h"
#include "foundation/contacts.h"
#include "foundation/debug_log.h"
#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "web/contact_match_index.h"
#include "web/up_down.h"

namespace {

// An entry's ident and phone as reading the whole entry into a new contact
// gives them (no ident element: a new contact's fresh ident, which no local
// contact holds), read alone so that the entry is read once, into the contact
// it names.
struct EntryKeys {
    std::optional<long> ident;
    wxString phone;
};

EntryKeys ReadEntryKeys(wxXmlNode* entry)
{
    CPropertyNode contact(entry, wxS("kavrin:contact"), false);
    EntryKeys keys;
    if (CPropertyBag::FindChild(contact.GetElement(), wxS("ident"))) {
        long ident = 0;
        ExchangeIdent(ident, contact, wxS("ident"), false);
        keys.ident = ident;
    }
    ExchangeString(keys.phone, contact, wxS("phone"), false, wxString());
    return keys;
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
    // Thousands of entries into thousands of contacts: an index instead of a
    // walk over the list per entry.
    CContactMatchIndex index(contacts);
    for (wxXmlNode* entry = list->GetChildren(); entry; entry = entry->GetNext()) {
        if (entry->GetType() != wxXML_ELEMENT_NODE || entry->GetName() != wxS("entry"))
            continue;
        CPropertyNode bag(entry);
        EntryKeys keys = ReadEntryKeys(entry);
        size_t position = index.Find(keys.ident, keys.phone);
        if (position == CContactMatchIndex::kNone) {
            auto* fresh = new CContact;
            fresh->ExchangeXcapEntry(bag, false);
            contacts.Add(fresh);
            index.Appended();
            continue;
        }
        CContact* found = contacts.Item(position);
        long oldIdent = found->ident.Get();
        wxString oldPhone = found->GetPhone();
        // The user's own name for the contact survives every download.
        wxString display = found->GetDisplay();
        found->ExchangeXcapEntry(bag, false);
        found->display = display;
        index.Changed(position, oldIdent, oldPhone);
    }
}
