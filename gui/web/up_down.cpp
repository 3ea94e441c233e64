// The HTTP(S) client over one libcurl easy handle.
#include "web/up_down.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <wx/mstream.h>

#include <mutex>

#include "foundation/debug_log.h"
#include "foundation/utf8.h"
#include "web/progress_dialog.h"
#include "web/web_deployment.h"
#include "web/xml_reply.h"

namespace {

// Serialised documents are indented by this step, as every settings file is.
constexpr int kXmlIndentStep = 1;

}  // namespace

// Runs one HTTP exchange over a libcurl handle. The public verbs are thin wrappers: those for XML
// serialise the request and parse the reply through SendXml and TransferXml, and all of them end
// in Transfer, which sets the options and blocks in curl_easy_perform. During that call the
// library calls back into the static functions, which find the object through the pointer given in
// the constructor and move bytes between the library and the two streams that Transfer set.
// Headers and options stay on the handle, so an object serves one exchange.
void CUpDown::GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CUpDown::CUpDown(IProgressDialog* progress) : m_progress(progress)
{
    // The library's global set-up must come before its first handle; later calls pass straight
    // through the once flag.
    GlobalInit();
    m_curl = curl_easy_init();
    m_extraCaFile = ToUtf8(CWebDeployment::Get().extraCaFile);
    // A null handle is tolerated: Transfer then answers CURLE_FAILED_INIT and sends nothing.
    if (!m_curl)
        return;
    // The callbacks are static, so each gets this object's address as its user data.
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, ReadCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, kHttpTotalTimeout);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeout);
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, kHttpProtocols);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // With 2 the certificate must also carry the host's name; the option above checks only its
    // chain.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The library leaves progress reports off by default; 0 turns the callback on.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    // Worker threads: the library must not use signals for its time-outs.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    if (!m_extraCaFile.empty()) {
        curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_FUNCTION, SslContextCallback);
        curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_DATA, this);
    }
}

CUpDown::~CUpDown()
{
    // The library keeps only a pointer to the header list, so the list has to last until the
    // exchange is over.
    curl_slist_free_all(m_headers);
    if (m_curl)
        curl_easy_cleanup(m_curl);
    m_progress = nullptr;
}

void CUpDown::RequireHttps()
{
    // Replaces the list set by the constructor; an http URL then fails with
    // CURLE_UNSUPPORTED_PROTOCOL before anything is sent.
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, kHttpsOnly);
}

void CUpDown::SetTimeouts(long connectSeconds, long totalSeconds)
{
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, totalSeconds);
}

void CUpDown::AddHeader(const wxString& name, const wxString& value)
{
    // "Content-Type:" and "Content-Type" with the value "text/xml" both give "Content-Type:
    // text/xml".
    wxString line = name.EndsWith(":") ? name + " " + value : name + ": " + value;
    // A failed append returns null and leaves the old list intact; keeping the old pointer loses
    // this header but not the earlier ones.
    if (curl_slist* list = curl_slist_append(m_headers, ToUtf8(line).c_str()))
        m_headers = list;
}

int64_t CUpDown::Transfer(const wxString& url, wxOutputStream* response, wxInputStream* request,
                          const wxString& contentType, const wxString& user, const wxString& password, long authMask,
                          CURLoption method, const wxString& customVerb)
{
    if (!m_curl) {
        LogFormat(kLogDetail, "HTTP error %u", static_cast<unsigned>(CURLE_FAILED_INIT));
        return CURLE_FAILED_INIT;
    }
    // The library copies string options, so the temporary may end with the statement.
    curl_easy_setopt(m_curl, CURLOPT_URL, ToUtf8(url).c_str());
    // This option takes the verb as text, while the other method options are switches that take a
    // long.
    if (method == CURLOPT_CUSTOMREQUEST)
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, ToUtf8(customVerb).c_str());
    else
        curl_easy_setopt(m_curl, method, 1L);
    if (request) {
        wxFileOffset length = request->GetLength();
        // When the stream cannot tell its length, no size is set and the library decides how to
        // frame the body.
        if (length != wxInvalidOffset) {
            // A PUT gets its length too, never chunked coding: some XCAP
            // servers end a chunked request body only when the client closes.
            if (method == CURLOPT_UPLOAD)
                curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
            else
                curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        }
    }
    if (!contentType.empty())
        AddHeader("Content-Type:", contentType);
    // One of the two is enough: the user "a" with an empty password goes out as "a:".
    if (!user.empty() || !password.empty()) {
        curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, authMask);
        curl_easy_setopt(m_curl, CURLOPT_USERPWD, ToUtf8(user + ":" + password).c_str());
    }
    // The callbacks use these two during curl_easy_perform, so they are set before it and cleared
    // after it.
    m_request = request;
    m_response = response;
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);

    CURLcode result = curl_easy_perform(m_curl);
    // A failed exchange keeps the library's number, such as 28 for a time-out; a completed one
    // replaces it with the HTTP status.
    int64_t status = result;
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        status = code;
    }
    // Tested before the folding below, so a 201 is logged although the caller gets 200.
    if (status != 200)
        LogFormat(kLogDetail, "HTTP error %u", static_cast<unsigned>(status));
    if (status >= 200 && status <= 299)
        status = 200;
    m_request = nullptr;
    m_response = nullptr;
    return status;
}

int64_t CUpDown::TransferXml(const wxString& url, CxmlDocument& reply, wxInputStream* request,
                             const wxString& contentType, const wxString& user, const wxString& password,
                             long authMask, CURLoption method)
{
    wxMemoryOutputStream body;
    int64_t status = Transfer(url, &body, request, contentType, user, password, authMask, method);
    size_t size = body.GetLength();
    // A 204 arrives here as 200 with size 0 and leaves `reply` untouched.
    if (status != 200 || size == 0)
        return status;
    // Detaching gives up the document's ownership of the old root, so it is deleted here.
    delete reply.DetachRoot();
    const wxStreamBuffer* buffer = body.GetOutputStreamBuffer();
    // The result is not judged: a body that is not XML leaves no root, which
    // every reader of a reply takes as "no data".
    LoadXmlReply(reply, buffer->GetBufferStart(), size);
    return status;
}

int64_t CUpDown::SendXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                         const wxString& contentType, const wxString& user, const wxString& password, long authMask,
                         CURLoption method)
{
    // Serialised whole before the exchange, so that the reply may replace the request.
    wxMemoryOutputStream serialised;
    request.Save(serialised, kXmlIndentStep);
    wxMemoryInputStream body(serialised);
    return TransferXml(url, reply, &body, contentType, user, password, authMask, method);
}

int64_t CUpDown::PostXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                         const wxString& contentType, const wxString& user, const wxString& password, long authMask)
{
    // The method option also decides in Transfer which length option is set: the POST field size
    // here, the upload's file size for PutXml.
    return SendXml(url, reply, request, contentType, user, password, authMask, CURLOPT_POST);
}

int64_t CUpDown::PutXml(const wxString& url, CxmlDocument& reply, const CxmlDocument& request,
                        const wxString& contentType, const wxString& user, const wxString& password, long authMask)
{
    return SendXml(url, reply, request, contentType, user, password, authMask, CURLOPT_UPLOAD);
}

int64_t CUpDown::GetXml(const wxString& url, CxmlDocument& reply, const wxString& user, const wxString& password,
                        long authMask)
{
    return TransferXml(url, reply, nullptr, wxString(), user, password, authMask, CURLOPT_HTTPGET);
}

int64_t CUpDown::Get(const wxString& url, wxOutputStream* response, const wxString& user, const wxString& password,
                     long authMask)
{
    return Transfer(url, response, nullptr, wxString(), user, password, authMask, CURLOPT_HTTPGET);
}

int64_t CUpDown::Put(const wxString& url, wxOutputStream* response, wxInputStream* request,
                     const wxString& contentType, const wxString& user, const wxString& password, long authMask)
{
    return Transfer(url, response, request, contentType, user, password, authMask, CURLOPT_UPLOAD);
}

int64_t CUpDown::Delete(const wxString& url, const wxString& user, const wxString& password, long authMask)
{
    // The verb goes out as text, and without a response stream OnWrite discards the reply's body.
    return Transfer(url, nullptr, nullptr, wxString(), user, password, authMask, CURLOPT_CUSTOMREQUEST, "DELETE");
}

size_t CUpDown::OnWrite(const char* buffer, size_t count)
{
    // Claiming every byte keeps the transfer going; a smaller count makes the library fail with
    // CURLE_WRITE_ERROR.
    if (!m_response)
        return count;
    m_response->Write(buffer, count);
    return m_response->LastWrite();
}

size_t CUpDown::OnRead(char* buffer, size_t count)
{
    // 0 tells the library that the body has ended.
    if (!m_request)
        return 0;
    m_request->Read(buffer, count);
    return m_request->LastRead();
}

void CUpDown::OnProgress(uint64_t now, uint64_t total)
{
    if (m_progress)
        m_progress->Update(now, total);
}

size_t CUpDown::AfterTransferChunk(size_t count)
{
    // Asked after the chunk has moved, so the bytes at which a cancel is noticed have already
    // reached the stream.
    if (m_progress && m_progress->IsCancelled()) {
        // No further updates and no further checks for this object's life.
        m_progress = nullptr;
        return 0;
    }
    return count;
}

size_t CUpDown::WriteCallback(char* data, size_t size, size_t count, void* self)
{
    auto* client = static_cast<CUpDown*>(self);
    // The library gives the chunk's size as a product; OnWrite and the returned count are in
    // bytes.
    return client->AfterTransferChunk(client->OnWrite(data, size * count));
}

size_t CUpDown::ReadCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto* client = static_cast<CUpDown*>(self);
    return client->AfterTransferChunk(client->OnRead(buffer, size * count));
}

int CUpDown::ProgressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                              curl_off_t uploadNow)
{
    auto* client = static_cast<CUpDown*>(self);
    // A known download total wins. While it is 0 the upload is shown: 2000 of 5000 bytes sent
    // gives Update(2000, 5000).
    if (downloadTotal != 0)
        client->OnProgress(static_cast<uint64_t>(downloadNow), static_cast<uint64_t>(downloadTotal));
    else
        client->OnProgress(static_cast<uint64_t>(uploadNow), static_cast<uint64_t>(uploadTotal));
    // Progress never aborts: only a chunk callback does, after a cancel.
    return 0;
}

CURLcode CUpDown::SslContextCallback(CURL*, void* sslContext, void* self)
{
    auto* client = static_cast<CUpDown*>(self);
    // Added to the roots the library already loaded from the system store.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store || X509_STORE_load_file(store, client->m_extraCaFile.c_str()) != 1) {
        // OpenSSL's error queue belongs to the thread, and an entry left in it could be taken for
        // a failure of the handshake that follows.
        ERR_clear_error();
        Log("The trusted authorities of " + FromUtf8(client->m_extraCaFile) +
                " cannot be read; only the system's are trusted.",
            kLogAlways);
    }
    // Returned after a failed load too, since any other code would make the library give up the
    // connection.
    return CURLE_OK;
}
