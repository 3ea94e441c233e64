// The contact chooser.
#include "app/contact_combo.h"

#include "foundation/contacts.h"

// Rebuilds the contact menu from the address book, pairing a readable label with the bare phone
// number.
void CContactCombo::Fill(const CContacts& contacts)
{
    Clear();
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        const CContact* contact = contacts.Item(i);
        AddItem(contact->GetDisplayWithPhone(), contact->GetPhone());
    }
    SetSelection(0);
}
