// The upload of one contact.
#include "web/update_contact_thread.h"

#include <wx/mstream.h>
#include <wx/sstream.h>

#include "foundation/person.h"
#include "foundation/property_bag.h"
#include "foundation/utf8.h"
#include "foundation/xml_document.h"
#include "web/up_down.h"
#include "web/xcap_failure.h"

// Serialises one contact when the object is made, then sends that text in an HTTP PUT and reports
// a bad outcome. Run reads the finished m_body rather than serialising the person again, and it
// must be over before OnComplete tests the status it stored.
CUpdateContactThread::CUpdateContactThread(CPerson& person, const wxString& location, const wxString& login,
                                           const wxString& password)
    : CRemoteContactThread(person, location, login, password), m_body(BuildBody(person))
{
}

wxString CUpdateContactThread::BuildBody(CPerson& person)
{
    CxmlDocument document;
    CPropertyNode entry(document, "entry");
    person.ExchangeXcapEntry(entry, true);
    wxMemoryOutputStream out;
    document.Save(out, 1);
    // The stream's position is the number of bytes written, which gives the text's length; the
    // buffer has no terminating zero to rely on.
    wxString text = FromUtf8(std::string(static_cast<const char*>(out.GetOutputStreamBuffer()->GetBufferStart()),
                                         out.GetOutputStreamBuffer()->GetIntPosition()));
    // An element, not a document: everything up to the end of the declaration goes.
    int end = text.Find('>');
    return end == wxNOT_FOUND ? text : text.Mid(static_cast<size_t>(end) + 1);
}

int64_t CUpdateContactThread::Run()
{
    std::string body = ToUtf8(m_body);
    // The stream reads straight from `body` without copying it, so the string must live until Put
    // returns.
    wxMemoryInputStream request(body.data(), body.size());
    CUpDown client;
    Prepare(client);
    m_status = client.Put(GetRequestUrl(), nullptr, &request, kContentType, GetHttpUser(), GetPassword(),
                          kHttpAuthBasic);
    return m_status;
}

bool CUpdateContactThread::OnComplete()
{
    if (m_status != 200)
        ShowXcapFailure("error_upload_contact", m_status, true);
    return false;
}
