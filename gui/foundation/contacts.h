// The user's contact list, stored as Contacts.xml; its order is the order of the contact page.
#pragma once

#include <cstdint>

#include "foundation/contact.h"
#include "foundation/property_array.h"

class COptions;

// GUI thread; owned by the phone model, which empties it before a load and
// saves it whole (a save writes only "contact" elements).
class CContacts : public TPropertyArray<CContact> {
public:
    static constexpr const char* kFileName = "Contacts.xml";
    static constexpr const char* kRootName = "contacts";

    // Every "contact"; a load also reads the older "address" elements after
    // them and counts itself. The base is not called.
    void Exchange(CPropertyBag& bag, bool save) override;

    // Online first (every state but offline), then by display name ignoring ASCII case.
    void SortByStatus();
    // By display name ignoring ASCII case, then the higher state first.
    void Sort();
    // The order chosen last; online first when none was chosen.
    void Resort();

    // Watches every contact without a pending request through the account it
    // names (no fallback); a contact whose account is missing only loses its watch.
    void SubscribeAll(COptions& options);
    void ResetPresenceAll();
    void AnswerSubscriptionAll(ContactState own);

    // Rises with every load: a download that began before a reload sees it changed.
    uint32_t GetLoadCounter() const { return m_loadCounter; }
    // False, logging "Contact list is changed", when the list was reloaded
    // since `loadCounter` was taken; a result from then must change nothing.
    bool IsLoadCurrent(uint32_t loadCounter) const;

private:
    enum class SortOrder { kNone, kByStatus, kByName };

    void ApplySort();

    uint32_t m_loadCounter = 0;
    SortOrder m_sort = SortOrder::kNone;
};
