// The privacy-rules download.
#include "web/download_privacy_rule_thread.h"

#include "foundation/privacy_rules.h"
#include "foundation/property_bag.h"
#include "foundation/text_utils.h"
#include "web/up_down.h"
#include "web/web_deployment.h"

CDownloadPrivacyRuleThread::CDownloadPrivacyRuleThread(CPrivacyRules& rules, const wxString& location,
                                                       const wxString& login, const wxString& password)
    : CRemoteContactThread(location, login, password),
      m_rules(rules),
      m_serviceSipDomain(CWebDeployment::Get().serviceSipDomain),
      m_host(HostOf(location).Lower())
{
}

int64_t CDownloadPrivacyRuleThread::Run()
{
    CUpDown client;
    Prepare(client);
    m_status = client.GetXml(GetRequestUrl(), m_reply, GetHttpUser(), GetPassword(), kHttpAuthBasic);
    return m_status;
}

bool CDownloadPrivacyRuleThread::OnComplete()
{
    // A failed download left the reply without a root: nothing is merged, the upload still goes.
    MergeReply();
    UploadPrivacyRules(m_rules, GetRequestUrl(), GetLogin(), GetPassword());
    return false;
}

void CDownloadPrivacyRuleThread::MergeReply()
{
    wxXmlNode* root = m_reply.GetRoot();
    if (!root || root->GetName() != "cr:ruleset")
        return;
    for (wxXmlNode* rule = root->GetChildren(); rule; rule = rule->GetNext()) {
        if (rule->GetType() != wxXML_ELEMENT_NODE || rule->GetName() != "cr:rule")
            continue;
        wxString id = rule->GetAttribute("id");
        if (id == "allow")
            ReadIdentities(m_rules, rule, true);
        else if (id == "block")
            ReadIdentities(m_rules, rule, false);
    }
}

void CDownloadPrivacyRuleThread::ReadIdentities(CPrivacyRules& rules, wxXmlNode* rule, bool allow)
{
    wxXmlNode* identity = CPropertyBag::FindChild(CPropertyBag::FindChild(rule, "cr:conditions"), "cr:identity");
    for (wxXmlNode* one = identity ? identity->GetChildren() : nullptr; one; one = one->GetNext()) {
        if (one->GetType() != wxXML_ELEMENT_NODE || one->GetName() != "cr:one")
            continue;
        // An identity without id names nobody; it would make a rule of the empty phone.
        wxString id;
        if (!one->GetAttribute("id", &id))
            continue;
        rules.SetInvisible(PartyOf(id), !allow);
    }
}

wxString CDownloadPrivacyRuleThread::PartyOf(const wxString& identity) const
{
    wxString party = identity;
    party.StartsWith("sip:", &party);
    // Ours carry the document's host (the upload writes it); the service's carry its SIP domain.
    if (!m_serviceSipDomain.empty() && party.EndsWith("@" + m_serviceSipDomain, &party))
        return UrlDecode(party);
    if (!m_host.empty())
        party.EndsWith("@" + m_host, &party);
    return UrlDecode(party);
}
