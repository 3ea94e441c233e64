// The accounts of the settings.
#include "foundation/accounts.h"

void CAccounts::ApplyAll(bool force)
{
    for (size_t i = 0; i < GetCount(); ++i) {
        CAccount* account = Item(i);
        // A changed or forced account is made anew, and that registers it already.
        bool remade = force || account->IsChanged();
        account->Apply(force);
        if (!remade && account->GetRegisterOnStartup())
            account->Register();
    }
}

void CAccounts::UnregisterAll()
{
    for (size_t i = 0; i < GetCount(); ++i)
        Item(i)->Unregister();
}

void CAccounts::PublishStatusAll(long state)
{
    for (size_t i = 0; i < GetCount(); ++i)
        Item(i)->PublishStatus(state);
}
