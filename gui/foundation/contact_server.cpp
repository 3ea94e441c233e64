// The one contact-list server.
#include "foundation/contact_server.h"

#include "foundation/contacts.h"
#include "foundation/property_exchange.h"
#include "foundation/service_jobs.h"

void CContactServer::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(enable, bag, "enable", save, false);
    ExchangeString(server, bag, "server", save, "");
    ExchangeString(login, bag, "login", save, "");
    ExchangeEncryptedString(password, bag, "password", save, "");
}

bool CContactServer::DownloadContacts(CContacts& contacts)
{
    return enable && StartContactListDownload(contacts, server, login, password);
}

bool CContactServer::UploadContacts(CContacts& contacts)
{
    return enable && StartContactListUpload(contacts, server, login, password);
}

bool CContactServer::RemoveContact(CPerson& person)
{
    return enable && StartContactRemoval(person, server, login, password);
}

bool CContactServer::UpdateContact(CPerson& person)
{
    return enable && StartContactUpdate(person, server, login, password);
}

bool StartContactListDownload(CContacts& contacts, const wxString& url, const wxString& login,
                              const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().downloadContacts, contacts, contacts.GetLoadCounter(), url, login,
                           password);
}

bool StartContactListUpload(CContacts& contacts, const wxString& url, const wxString& login,
                            const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().uploadContacts, contacts, url, login, password);
}

bool StartContactRemoval(CPerson& person, const wxString& url, const wxString& login, const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().removeContact, person, url, login, password);
}

bool StartContactUpdate(CPerson& person, const wxString& url, const wxString& login, const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().updateContact, person, url, login, password);
}
