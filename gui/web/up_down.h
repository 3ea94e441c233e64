// The program's one HTTP(S) client: one exchange per object, between streams or XML documents.
#pragma once

#include <curl/curl.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

#include "foundation/xml_document.h"

class IProgressDialog;

// Bound of a whole exchange (connection, request and reply), in seconds.
inline constexpr long kHttpTotalTimeout = 600;
// Bound of the connection alone: provisioning blocks the start-up on the GUI
// thread, which must not wait the whole-exchange bound for a host that never answers.
inline constexpr long kHttpConnectTimeout = 15;
// The schemes any exchange may use; URLs that a server hands us get kHttpsOnly.
inline constexpr const char* kHttpProtocols = "http,https";
inline constexpr const char* kHttpsOnly = "https";
// The one authentication scheme callers ask for.
inline constexpr long kHttpAuthBasic = CURLAUTH_BASIC;

// Made, used for exactly one exchange and destroyed by one thread: a job's
// worker, or the GUI thread while provisioning at start-up. Nothing is shared
// but the progress window's cancelled flag, which that window makes atomic.
//
// The status of an exchange: 200 for any 2xx reply, else the HTTP status, or
// the library's error number (CURLcode) when no reply came; 0 when the library
// reported success without a status.
class CUpDown {
public:
    // `progress` is fed and watched for a cancel during the exchange; may be null.
    explicit CUpDown(IProgressDialog* progress = nullptr);
    virtual ~CUpDown();
    CUpDown(const CUpDown&) = delete;
    CUpDown& operator=(const CUpDown&) = delete;

    // The library's one-time set-up; the program calls it before its first job.
    // Safe to call again and from several threads.
    static void GlobalInit();

    // One exchange. `method` is the library option that selects the method:
    // CURLOPT_HTTPGET, CURLOPT_POST, CURLOPT_UPLOAD (PUT) or CURLOPT_CUSTOMREQUEST
    // with `customVerb`. Credentials go out only when the user or the password is
    // not empty. Either stream may be null (no body to send, reply dropped).
    int64_t Transfer(const wxString& url, wxOutputStream* response, wxInputStream* request,
                     const wxString& contentType, const wxString& user, const wxString& password, long authMask,
                     CURLoption method, const wxString& customVerb = wxString());
    // Adds a request header: "Name: value" ("Name:" given with its colon or without).
    void AddHeader(const wxString& name, const wxString& value);

    // The reply of status 200 with a body replaces `reply`'s content (no root
    // when it is not XML); any other outcome leaves `reply` as it was.
    int64_t TransferXml(const wxString& url, CxmlDocument& reply, wxInputStream* request,
                        const wxString& contentType, const wxString& user, const wxString& password, long authMask,
                        CURLoption method);
    // Sends `request` serialised; `reply` may be `request` itself.
    int64_t SendXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                    const wxString& contentType, const wxString& user, const wxString& password, long authMask,
                    CURLoption method);

    int64_t PostXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                    const wxString& contentType, const wxString& user, const wxString& password, long authMask);
    int64_t PutXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                   const wxString& contentType, const wxString& user, const wxString& password, long authMask);
    int64_t GetXml(const wxString& url, CxmlDocument& reply, const wxString& user, const wxString& password,
                   long authMask);
    int64_t Get(const wxString& url, wxOutputStream* response, const wxString& user, const wxString& password,
                long authMask);
    int64_t Put(const wxString& url, wxOutputStream* response, wxInputStream* request, const wxString& contentType,
                const wxString& user, const wxString& password, long authMask);
    int64_t Delete(const wxString& url, const wxString& user, const wxString& password, long authMask);

    // Allows only https from now on: for URLs that came from a server.
    void RequireHttps();
    // Replaces the time bounds (seconds); for callers that must give up sooner.
    void SetTimeouts(long connectSeconds, long totalSeconds);

protected:
    // Reply bytes: written to the response stream (all taken when there is none);
    // returns the count taken.
    virtual size_t OnWrite(const char* buffer, size_t count);
    // Request bytes: read from the request stream; returns the count supplied.
    virtual size_t OnRead(char* buffer, size_t count);
    // Bytes moved so far of the expected total; feeds the progress window.
    virtual void OnProgress(uint64_t now, uint64_t total);

private:
    // The count a read or write callback hands the library: 0 once the user
    // cancelled, which aborts a download and ends an upload's body.
    size_t AfterTransferChunk(size_t count);

    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloadNow,
                                curl_off_t uploadTotal, curl_off_t uploadNow);
    static CURLcode SslContextCallback(CURL* curl, void* sslContext, void* self);

    IProgressDialog* m_progress;  // not owned; cleared at the first cancel seen
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    wxInputStream* m_request = nullptr;    // set during one transfer only
    wxOutputStream* m_response = nullptr;  // set during one transfer only
    std::string m_extraCaFile;             // trusted besides the system's roots
};
