// What the XCAP tests share: documents as text and back, recorded job launches, and the contacts they start from.
#pragma once

#include <wx/mstream.h>

#include <string>
#include <vector>

#include "foundation/contact_server.h"
#include "foundation/contacts.h"
#include "foundation/person.h"
#include "foundation/privacy_rules.h"
#include "foundation/service_jobs.h"
#include "foundation/utf8.h"
#include "foundation/xml_document.h"

// The document as the jobs send it.
inline std::string DocumentText(const CxmlDocument& document, int indent = 1)
{
    wxMemoryOutputStream out;
    document.Save(out, indent);
    const auto* buffer = out.GetOutputStreamBuffer();
    return std::string(static_cast<const char*>(buffer->GetBufferStart()), buffer->GetIntPosition());
}

// Every node of a parsed tree as text (type, name, content, attributes), nested
// by brackets: two loads of one body make the same text exactly when they made
// the same tree, line numbers aside.
inline std::string TreeText(const wxXmlNode* node)
{
    std::string text;
    for (; node; node = node->GetNext()) {
        text += "(" + std::to_string(node->GetType()) + " " + ToUtf8(node->GetName()) + " [" +
                ToUtf8(node->GetContent()) + "]";
        for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
            text += " " + ToUtf8(a->GetName()) + "=[" + ToUtf8(a->GetValue()) + "]";
        text += TreeText(node->GetChildren()) + ")";
    }
    return text;
}

inline std::string TreeText(const CxmlDocument& document)
{
    return std::to_string(document.IsOk()) + " " + ToUtf8(document.GetVersion()) + " " +
           ToUtf8(document.GetFileEncoding()) + " " + TreeText(document.GetDocumentNode());
}

inline CContact* AddContact(CContacts& contacts, long ident, const std::string& phone, const std::string& display)
{
    auto* contact = new CContact;
    contact->ident = ident;
    contact->phone = FromUtf8(phone);
    contact->display = FromUtf8(display);
    contacts.Add(contact);
    return contact;
}

inline void AddRule(CPrivacyRules& rules, const std::string& phone, bool blocked, bool invisible)
{
    auto* rule = new CPrivacyRule;
    rule->phone = FromUtf8(phone);
    rule->SetBlocked(blocked);
    rule->SetInvisible(invisible);
    rules.Add(rule);
}

// Installs makers that record each launch ("kind url login password") and start nothing;
// the makers in force before come back at the end.
class RecordedLaunches {
public:
    RecordedLaunches() : m_saved(GetServiceJobMakers())
    {
        ServiceJobMakers makers;
        makers.uploadContacts = [this](CContacts&, const wxString& url, const wxString& login,
                                       const wxString& password) { return Record("upload", url, login, password); };
        makers.uploadPrivacyRules = [this](CPrivacyRules&, const wxString& url, const wxString& login,
                                           const wxString& password) {
            return Record("upload-rules", url, login, password);
        };
        SetServiceJobMakers(makers);
    }
    ~RecordedLaunches() { SetServiceJobMakers(m_saved); }

    std::vector<std::string> launches;

private:
    CWorkerThread* Record(const char* kind, const wxString& url, const wxString& login, const wxString& password)
    {
        launches.push_back(std::string(kind) + " " + ToUtf8(url) + " " + ToUtf8(login) + " " + ToUtf8(password));
        return nullptr;
    }
    ServiceJobMakers m_saved;
};
