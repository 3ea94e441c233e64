// The privacy-rules download: the server's "allow" and "block" rules merged into the local ones, then an upload.
#pragma once

#include <cstdint>

#include "foundation/xml_document.h"
#include "web/remote_contact_thread.h"

class CPrivacyRules;
class wxXmlNode;

// Made and completed on the GUI thread; Run on its worker. The rules belong
// to the phone model, which outlives every job.
class CDownloadPrivacyRuleThread : public CRemoteContactThread {
public:
    CDownloadPrivacyRuleThread(CPrivacyRules& rules, const wxString& location, const wxString& login,
                               const wxString& password);

    int64_t Run() override;
    // Merges what a presence-rules reply names, then always uploads the local rules.
    bool OnComplete() override;

    // The invisible flags a presence-rules document sets and clears; any other document changes nothing.
    void MergeReply();
    // Sets the named parties of one rule visible (`allow`) or invisible.
    void ReadIdentities(CPrivacyRules& rules, wxXmlNode* rule, bool allow);
    // The party an identity of ours names: "sip:", then the service's SIP
    // domain or the document host after the "@", taken off; escapes undone.
    wxString PartyOf(const wxString& identity) const;

    // For tests and the fuzz target, which play the exchange.
    void SetStatus(int64_t status) { m_status = status; }
    CxmlDocument& GetReply() { return m_reply; }

private:
    int64_t m_status = kXcapNoStatus;
    CxmlDocument m_reply;
    CPrivacyRules& m_rules;
    wxString m_serviceSipDomain;
    wxString m_host;
};
