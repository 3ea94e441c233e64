// The privacy-rules upload: the local rules as the server's presence-rules document.
#pragma once

#include <cstdint>

#include "foundation/xml_document.h"
#include "web/remote_contact_thread.h"

class CPrivacyRules;
class wxXmlNode;

// The document is complete when the constructor (GUI thread) returns; Run on its worker.
class CUploadPrivacyRuleThread : public CRemoteContactThread {
public:
    static constexpr const char* kContentType = "application/auth-policy+xml";

    CUploadPrivacyRuleThread(CPrivacyRules& rules, const wxString& location, const wxString& login,
                             const wxString& password);

    int64_t Run() override;
    // A failure shows "error_upload_presence" over the main window.
    bool OnComplete() override;

    // Replaces `document` with the rules: an "allow" rule naming every rule
    // that is not invisible, then a "block" rule naming the invisible ones;
    // a rule that would name nobody is left out.
    static void BuildDocument(const CPrivacyRules& rules, const wxString& host, CxmlDocument& document);
    // Appends a "cr:rule" of `id` whose action is `value`; its "cr:identity".
    static wxXmlNode* AddRule(wxXmlNode* parent, const wxString& id, const wxString& value);
    // Appends (after `previous` when given) a "cr:one" whose id is `text` lower-cased; the new element.
    static wxXmlNode* AddIdentity(wxXmlNode* identity, const wxString& text, wxXmlNode* previous = nullptr);

    const CxmlDocument& GetRequest() const { return m_document; }
    void SetStatus(int64_t status) { m_status = status; }

private:
    int64_t m_status = kXcapNoStatus;
    CxmlDocument m_document;
};
