// The user's contact list.
#include "foundation/contacts.h"

#include "foundation/debug_log.h"
#include "foundation/options.h"
#include "foundation/text_utils.h"

namespace {

// Ranks of the online-first order: every state but offline comes first.
constexpr int kRankOnline = 2;
constexpr int kRankOffline = 8;

int Rank(const CContact& contact)
{
    return contact.GetState() == kStateOffline ? kRankOffline : kRankOnline;
}

int CompareNames(const CContact& a, const CContact& b)
{
    return CompareNoCase(a.GetDisplayName().wc_str(), b.GetDisplayName().wc_str());
}

}  // namespace

void CContacts::Exchange(CPropertyBag& bag, bool save)
{
    if (!save)
        ++m_loadCounter;
    ExchangeItems(bag, "contact", save);
    if (!save)
        ExchangeItems(bag, "address", false);
}

void CContacts::SortByStatus()
{
    m_sort = SortOrder::kByStatus;
    ApplySort();
}

void CContacts::Sort()
{
    m_sort = SortOrder::kByName;
    ApplySort();
}

void CContacts::Resort()
{
    ApplySort();
}

void CContacts::ApplySort()
{
    if (m_sort == SortOrder::kByName) {
        SortItems([](const CContact* a, const CContact* b) {
            int names = CompareNames(*a, *b);
            return names != 0 ? names < 0 : a->GetState() > b->GetState();
        });
        return;
    }
    SortItems([](const CContact* a, const CContact* b) {
        int ranks = Rank(*a) - Rank(*b);
        return ranks != 0 ? ranks < 0 : CompareNames(*a, *b) < 0;
    });
}

void CContacts::SubscribeAll(COptions& options)
{
    for (size_t i = 0; i < GetCount(); ++i) {
        CContact* contact = Item(i);
        if (!contact->GetSubscription())
            contact->Subscribe(options.FindAccount(contact->GetAccount(), false));
    }
}

void CContacts::ResetPresenceAll()
{
    for (size_t i = 0; i < GetCount(); ++i)
        Item(i)->ResetPresence();
}

void CContacts::AnswerSubscriptionAll(ContactState own)
{
    for (size_t i = 0; i < GetCount(); ++i)
        Item(i)->AnswerSubscription(own);
}

bool CContacts::IsLoadCurrent(uint32_t loadCounter) const
{
    if (loadCounter == m_loadCounter)
        return true;
    Log("Contact list is changed", kLogDetail);
    return false;
}
