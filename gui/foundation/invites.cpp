// The invitation candidates of one account-service reply.
#include "foundation/invites.h"

void CInvites::WriteInvitation(CPropertyBag& contacts, bool all)
{
    if (!contacts.GetElement())
        return;
    for (size_t i = 0; i < GetCount(); ++i) {
        CInvite* invite = Item(i);
        if ((invite->selected || all) && !invite->usesProduct) {
            CPropertyNode element(contacts.GetElement(), "contact", true);
            invite->Exchange(element, true);
        }
    }
}

size_t CInvites::CountSucceeded() const
{
    size_t count = 0;
    for (size_t i = 0; i < GetCount(); ++i)
        count += Item(i)->IsSuccess() ? 1 : 0;
    return count;
}
