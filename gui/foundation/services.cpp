// A person's list of services of one kind.
#include "foundation/services.h"

namespace {

// Wide, as every key name of a person: see CPerson::Exchange.
const wxString kServiceElement = wxS("service");

}  // namespace

void CServices::ExchangeChildWithSecrets(CPropertyBag& parent, const wxString& name, bool save, bool plainSecrets)
{
    m_plainSecrets = plainSecrets;
    ExchangeChild(parent, name, save);
    m_plainSecrets = false;
}

void CServices::Exchange(CPropertyBag& bag, bool save)
{
    bool plainSecrets = m_plainSecrets;
    wxXmlNode* element = bag.GetElement();
    if (save) {
        if (!element)
            return;
        for (size_t i = 0; i < GetCount(); ++i) {
            CPropertyNode child(element, kServiceElement, true);
            Item(i)->ExchangeKeys(child, true, plainSecrets);
        }
        return;
    }
    // Merged below, so a reload keeps the credentials this list already had;
    // an absent element merges an empty list and so empties this one.
    CServices loaded;
    for (wxXmlNode* node = element ? element->GetChildren() : nullptr; node; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != kServiceElement)
            continue;
        auto* service = new CService;
        loaded.Add(service);
        CPropertyNode child(node);
        service->ExchangeKeys(child, false, plainSecrets);
    }
    Merge(loaded);
}

int CServices::FindService(const wxString& name) const
{
    wxString wanted = name.Lower();
    for (size_t i = 0; i < GetCount(); ++i)
        if (Item(i)->name.Get().Lower() == wanted)
            return static_cast<int>(i);
    return -1;
}

void CServices::Merge(CServices& other)
{
    for (size_t i = GetCount(); i-- > 0;)
        if (other.FindService(Item(i)->name) < 0)
            delete RemoveAt(i);
    while (other.GetCount() > 0) {
        CService* incoming = other.RemoveAt(0);
        int existing = FindService(incoming->name);
        if (existing < 0) {
            Add(incoming);
            continue;
        }
        CService* kept = Item(static_cast<size_t>(existing));
        kept->logo = incoming->logo.Get();
        kept->name = incoming->name.Get();
        kept->type = incoming->type.Get();
        delete incoming;
    }
}
