// One request to the account service: the request document, its exchange and the reply it leaves behind.
#pragma once

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstdint>

#include "foundation/worker_thread.h"
#include "foundation/xml_document.h"

// The two documents' roots; the reply's is compared exactly, letter case included.
inline constexpr const char* kRequestRootName = "request";
inline constexpr const char* kReplyRootName = "response";
// What every request tells the service about the program: the version is
// this prefix followed by the engine's revision.
inline constexpr const char* kRequestVersionPrefix = "1.15.";
inline constexpr const char* kRequestProductName = "Kavrin Quorvel";
inline constexpr const char* kRequestOs = "linux";
inline constexpr const char* kRequestContentType = "text/xml";
// The reply's "status" texts that are not failures ("exist" only answers a sign-up or sign-in).
inline constexpr const char* kReplySuccess = "success";
inline constexpr const char* kReplyExist = "exist";

// The request types.
inline constexpr const char* kRequestRegister = "register";
inline constexpr const char* kRequestLogin = "login";
inline constexpr const char* kRequestServiceTypes = "get_service_types";
inline constexpr const char* kRequestContacts = "get_contacts";
inline constexpr const char* kRequestInvite = "invite_contacts";
inline constexpr const char* kRequestSearch = "search";
inline constexpr const char* kRequestProfile = "profile";
inline constexpr const char* kRequestPasswordRestore = "password_restore";

// The document is built on the GUI thread by the constructors, used only by
// the worker during Run, and read again on the GUI thread by the completion
// step: posting the job orders the three, so nothing is locked.
class CRequestThread : public CWorkerThread {
public:
    // The root "request" with its common children; the login is sent in lower case.
    CRequestThread(const wxString& url, const wxString& login, const wxString& password,
                   const wxString& requestType);

    // Posts the document; the reply replaces it when a non-empty one came with status 200.
    int64_t Run() override;

    const wxString& GetUrl() const { return m_url; }
    // 0 until Run; then 200, the HTTP status or the transfer library's error number.
    int64_t GetStatus() const { return m_status; }
    CxmlDocument& GetDocument() { return m_document; }
    // Sets the outcome as Run would, for a caller that filled the document itself.
    void SetStatus(int64_t status) { m_status = status; }

    // Appends type, login, password (unless null), version, phone and os, in
    // this order, as one element each. Values go out exactly as given.
    static void WriteCommonChildren(wxXmlNode* root, const wxString& requestType, const wxString& login,
                                    const wxString* password);
    // One POST of `request` (no HTTP credentials, https only); a reply goes into `reply`, which may be `request`.
    static int64_t Post(const wxString& url, CxmlDocument& reply, const CxmlDocument& request);
    // The reply's "status": empty when the root is not exactly "response"
    // (a document without a root gets an empty one).
    static wxString ReadReplyStatus(CxmlDocument& reply);
    // For the texts of a failure panel or message: {error_code} the status,
    // {error_text} the network error's message. GUI thread.
    static void SetFailureTags(int64_t status);

protected:
    // The request's root, for the subclasses' own children.
    wxXmlNode* GetRequestRoot() { return m_document.GetRoot(); }
    // The reply's root element when it is exactly "response"; null otherwise.
    wxXmlNode* GetReplyRoot();

private:
    wxString m_url;
    int64_t m_status = 0;
    CxmlDocument m_document;
};
