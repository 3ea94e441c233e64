// The user's privacy rules, stored as Privacy.xml and mirrored to the account service.
#pragma once

#include "foundation/privacy_rule.h"
#include "foundation/property_array.h"

class CContacts;

// GUI thread; owned by the phone model, which saves the list whole. Parties
// are compared ignoring case; when a file holds two rules for one party, the
// first decides. No operation here removes a rule.
class CPrivacyRules : public TPropertyArray<CPrivacyRule> {
public:
    static constexpr const char* kFileName = "Privacy.xml";
    static constexpr const char* kRootName = "privacy";

    void Exchange(CPropertyBag& bag, bool save) override;

    // The party's first rule; with `create` a new one (both flags clear, the
    // phone as given) when there is none, else null.
    CPrivacyRule* FindRule(const wxString& phone, bool create);
    bool HasRule(const wxString& phone);
    // No rule means neither blocked nor invisible.
    bool IsBlocked(const wxString& phone);
    bool IsInvisible(const wxString& phone);
    void SetRule(const wxString& phone, bool blocked, bool invisible);
    void SetInvisible(const wxString& phone, bool invisible);
    // A rule with both flags clear for every contact's phone that has none.
    void AddMissingRules(const CContacts& contacts);

private:
    // Appends a rule for `phone` with both flags clear.
    CPrivacyRule* AddRule(const wxString& phone);
};

// The account service's presence-rules document: download merges it into the
// rules, upload replaces it. False when the job cannot start.
bool StartPrivacyRulesDownload(CPrivacyRules& rules, const wxString& url, const wxString& login,
                               const wxString& password);
bool UploadPrivacyRules(CPrivacyRules& rules, const wxString& url, const wxString& login, const wxString& password);
