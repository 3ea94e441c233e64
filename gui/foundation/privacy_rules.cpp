// The user's privacy rules.
#include "foundation/privacy_rules.h"

#include <string>
#include <unordered_set>

#include "foundation/contacts.h"
#include "foundation/service_jobs.h"

void CPrivacyRules::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeItems(bag, "privacy_rule", save);
}

CPrivacyRule* CPrivacyRules::FindRule(const wxString& phone, bool create)
{
    wxString wanted = phone.Lower();
    for (size_t i = 0; i < GetCount(); ++i)
        if (Item(i)->phone.Get().Lower() == wanted)
            return Item(i);
    return create ? AddRule(phone) : nullptr;
}

CPrivacyRule* CPrivacyRules::AddRule(const wxString& phone)
{
    auto* rule = new CPrivacyRule;
    rule->phone = phone;
    Add(rule);
    return rule;
}

bool CPrivacyRules::HasRule(const wxString& phone)
{
    return FindRule(phone, false) != nullptr;
}

bool CPrivacyRules::IsBlocked(const wxString& phone)
{
    CPrivacyRule* rule = FindRule(phone, false);
    return rule && rule->GetBlocked();
}

bool CPrivacyRules::IsInvisible(const wxString& phone)
{
    CPrivacyRule* rule = FindRule(phone, false);
    return rule && rule->GetInvisible();
}

void CPrivacyRules::SetRule(const wxString& phone, bool blocked, bool invisible)
{
    CPrivacyRule* rule = FindRule(phone, true);
    rule->SetBlocked(blocked);
    rule->SetInvisible(invisible);
}

void CPrivacyRules::SetInvisible(const wxString& phone, bool invisible)
{
    FindRule(phone, true)->SetInvisible(invisible);
}

void CPrivacyRules::AddMissingRules(const CContacts& contacts)
{
    // One pass over the rules: a look-up per contact would be quadratic at start-up.
    std::unordered_set<std::wstring> known;
    for (size_t i = 0; i < GetCount(); ++i)
        known.insert(Item(i)->phone.Get().Lower().ToStdWstring());
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        const wxString& phone = contacts.Item(i)->GetPhone();
        if (known.insert(phone.Lower().ToStdWstring()).second)
            AddRule(phone);
    }
}

bool StartPrivacyRulesDownload(CPrivacyRules& rules, const wxString& url, const wxString& login,
                               const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().downloadPrivacyRules, rules, url, login, password);
}

bool UploadPrivacyRules(CPrivacyRules& rules, const wxString& url, const wxString& login, const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().uploadPrivacyRules, rules, url, login, password);
}
