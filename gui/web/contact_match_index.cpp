// Where a merge finds the local contact a downloaded entry names.
#include "web/contact_match_index.h"

#include "foundation/contacts.h"

CContactMatchIndex::CContactMatchIndex(const CContacts& contacts) : m_contacts(contacts)
{
    for (size_t i = 0; i < contacts.GetCount(); ++i)
        Insert(i);
}

size_t CContactMatchIndex::Find(const std::optional<long>& ident, const wxString& phone) const
{
    // An ident that matches nobody does not end the search; the phone is tried next.
    if (ident) {
        auto it = m_byIdent.find(*ident);
        // Changed can leave an empty set behind under an old key, so finding the key is not
        // enough. The sets are ordered, so the first element is the contact nearest the list's
        // front.
        if (it != m_byIdent.end() && !it->second.empty())
            return *it->second.begin();
    }
    if (phone.empty())
        return kNone;
    auto it = m_byPhone.find(phone);
    return it != m_byPhone.end() && !it->second.empty() ? *it->second.begin() : kNone;
}

void CContactMatchIndex::Appended()
{
    Insert(m_contacts.GetCount() - 1);
}

void CContactMatchIndex::Changed(size_t position, long oldIdent, const wxString& oldPhone)
{
    // The old keys go first: when the ident or phone is unchanged, erasing after Insert would
    // remove the new record too.
    m_byIdent[oldIdent].erase(position);
    m_byPhone[oldPhone].erase(position);
    Insert(position);
}

void CContactMatchIndex::Insert(size_t position)
{
    const CContact* contact = m_contacts.Item(position);
    m_byIdent[contact->ident.Get()].insert(position);
    m_byPhone[contact->GetPhone()].insert(position);
}
