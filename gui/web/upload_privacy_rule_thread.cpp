// The privacy-rules upload.
#include "web/upload_privacy_rule_thread.h"

#include "foundation/privacy_rules.h"
#include "foundation/text_utils.h"
#include "web/up_down.h"
#include "web/xcap_failure.h"

namespace {

// Adds the rule `id` naming every rule whose invisible flag is `invisible`; nothing when it would name nobody.
void AddGroup(wxXmlNode* root, const CPrivacyRules& rules, const wxString& host, const wxString& id, bool invisible)
{
    // Stays null until the first match, which is how a group without members leaves no element
    // behind.
    wxXmlNode* identity = nullptr;
    wxXmlNode* last = nullptr;
    for (size_t i = 0; i < rules.GetCount(); ++i) {
        const CPrivacyRule* rule = rules.Item(i);
        if (rule->GetInvisible() != invisible)
            continue;
        if (!identity)
            identity = CUploadPrivacyRuleThread::AddRule(root, id, id);
        // Only the phone is encoded; the prefix, the "@" and the host are added as they are.
        // Keeping the returned element lets the next one be linked directly behind it, in list
        // order, without walking the siblings.
        last = CUploadPrivacyRuleThread::AddIdentity(identity, "sip:" + UrlEncode(rule->GetPhone()) + "@" + host,
                                                     last);
    }
}

}  // namespace

CUploadPrivacyRuleThread::CUploadPrivacyRuleThread(CPrivacyRules& rules, const wxString& location,
                                                   const wxString& login, const wxString& password)
    : CRemoteContactThread(location, login, password)
{
    // The identities need only the host, so it is taken from the upload location here.
    BuildDocument(rules, HostOf(location), m_document);
}

void CUploadPrivacyRuleThread::BuildDocument(const CPrivacyRules& rules, const wxString& host,
                                             CxmlDocument& document)
{
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "cr:ruleset");
    root->AddAttribute("xmlns:pr", "urn:ietf:params:xml:ns:pres-rules");
    root->AddAttribute("xmlns:cr", "urn:ietf:params:xml:ns:common-policy");
    document.SetRoot(root);
    // Two passes with opposite flags put each rule in exactly one group. Invisible flags of false,
    // true, false give "allow" the first and third and "block" the second; with all of them false
    // there is no "block" at all.
    AddGroup(root, rules, host, "allow", false);
    AddGroup(root, rules, host, "block", true);
}

// Builds the whole branch, conditions and actions, and returns the still empty identity element
// for the caller to fill through AddIdentity. The parent owns everything made here.
wxXmlNode* CUploadPrivacyRuleThread::AddRule(wxXmlNode* parent, const wxString& id, const wxString& value)
{
    auto* rule = new wxXmlNode(wxXML_ELEMENT_NODE, "cr:rule");
    rule->AddAttribute("id", id);
    parent->AddChild(rule);
    auto* conditions = new wxXmlNode(rule, wxXML_ELEMENT_NODE, "cr:conditions");
    auto* identity = new wxXmlNode(conditions, wxXML_ELEMENT_NODE, "cr:identity");
    auto* actions = new wxXmlNode(wxXML_ELEMENT_NODE, "cr:actions");
    // Linked by hand to keep it behind the conditions: a node constructed with a parent becomes
    // the first child.
    rule->InsertChildAfter(actions, conditions);
    auto* handling = new wxXmlNode(actions, wxXML_ELEMENT_NODE, "pr:sub-handling");
    // The new text node belongs to `handling`, so its pointer need not be kept.
    new wxXmlNode(handling, wxXML_TEXT_NODE, wxString(), value);
    return identity;
}

wxXmlNode* CUploadPrivacyRuleThread::AddIdentity(wxXmlNode* identity, const wxString& text, wxXmlNode* previous)
{
    auto* one = new wxXmlNode(wxXML_ELEMENT_NODE, "cr:one");
    // Lower-casing covers the whole id, including the host and any escapes in the encoded phone.
    one->AddAttribute("id", text.Lower());
    // `previous` must already be a child of `identity`; without it AddChild looks for the end of
    // the list itself.
    if (previous)
        identity->InsertChildAfter(one, previous);
    else
        identity->AddChild(one);
    return one;
}

int64_t CUploadPrivacyRuleThread::Run()
{
    // The server's answer, if any, is not looked at.
    CxmlDocument scratch;
    CUpDown client;
    Prepare(client);
    m_status = client.PutXml(GetRequestUrl(), scratch, m_document, kContentType, GetHttpUser(), GetPassword(),
                             kHttpAuthBasic);
    return m_status;
}

bool CUploadPrivacyRuleThread::OnComplete()
{
    // Tests what Run stored, so it must come after Run has finished.
    if (m_status != 200)
        ShowXcapFailure("error_upload_presence", m_status, false);
    return false;
}
