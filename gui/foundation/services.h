// A person's list of services of one kind; a reload keeps the credentials of services it already had.
#pragma once

#include "foundation/property_array.h"
#include "foundation/service.h"

// GUI thread. Items are the elements "service".
class CServices : public TPropertyArray<CService> {
public:
    // Saving writes every service; loading merges the stored list into this one.
    void Exchange(CPropertyBag& bag, bool save) override;
    // The child element `name` with the secrets in plain text or encrypted.
    void ExchangeChildWithSecrets(CPropertyBag& parent, const wxString& name, bool save, bool plainSecrets);
    // The first service named `name` (ignoring case), -1 when none.
    int FindService(const wxString& name) const;
    // Keeps only the services `other` names, takes name, type and logo from
    // `other` for those, and moves the others of `other` to the end. `other` ends empty.
    void Merge(CServices& other);

private:
    // Only during ExchangeChildWithSecrets.
    bool m_plainSecrets = false;
};
