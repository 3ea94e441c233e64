// The HTTP client against a real HTTPS peer: the status of every kind of outcome, the request
// on the wire (lengths, content type, credentials, methods) and a cancelled download.
#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <atomic>

#include "foundation/utf8.h"
#include "web/progress_dialog.h"
#include "web/up_down.h"
#include "web_test_fixture.h"

namespace {

using Route = HttpsTestServer::Route;

class UpDown : public WebTest {};

// A progress window that cancels once `cancelAfter` bytes were reported.
class RecordingProgress : public IProgressDialog {
public:
    // The default limit is one no download reaches, so a progress window made without an argument
    // never cancels.
    explicit RecordingProgress(uint64_t cancelAfter = UINT64_MAX) : m_cancelAfter(cancelAfter) {}
    // The call that crosses the limit is recorded but not counted as late, since the client cannot
    // know of the cancel until it next asks IsCancelled().
    void Update(uint64_t now, uint64_t total) override
    {
        if (m_seen)
            ++updatesAfterCancel;
        updates.emplace_back(now, total);
        if (now >= m_cancelAfter)
            m_cancelled = true;
    }
    // Notes the moment the client is told of the cancel. Any Update() after that is counted in
    // updatesAfterCancel, which the cancel test expects to stay 0.
    bool IsCancelled() const override
    {
        if (m_cancelled)
            m_seen = true;
        return m_cancelled;
    }

    std::vector<std::pair<uint64_t, uint64_t>> updates;
    int updatesAfterCancel = 0;

private:
    uint64_t m_cancelAfter;
    std::atomic<bool> m_cancelled{false};
    mutable std::atomic<bool> m_seen{false};  // the client has seen the cancel
};

// Copies the stream into a string sized beforehand, as CopyTo writes into a buffer that must
// already exist. An empty stream gives an empty string.
std::string Text(wxMemoryOutputStream& stream)
{
    std::string bytes(stream.GetLength(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

TEST_F(UpDown, StatusOfEveryOutcome)
{
    // The stalled answer waits 30 seconds while its case allows 3, so the time-out is sure to come
    // first.
    Main().SetRoutes({{.target = "/ok", .status = 200, .body = "hello"},
                      {.target = "/created", .status = 201, .body = "made"},
                      {.target = "/moved", .status = 302, .headers = {{"Location", "/ok"}}},
                      {.target = "/missing", .status = 404, .body = "no"},
                      {.target = "/busy", .status = 503, .body = "later"},
                      {.target = "/stall", .status = 200, .body = "late", .stallSeconds = 30}});
    // A port nobody listens on at the moment, so the connection is refused and does not time out.
    std::string closed = "https://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/";
    // One number carries both kinds of outcome: the HTTP status when a server answered, otherwise
    // the libcurl code. The log line shows the number before any folding, so a 201 returns 200 yet
    // is logged as 201.
    struct Case {
        const char* name;
        std::string url;
        int64_t status;
        std::string body;
        const char* logged;  // the "HTTP error" line, or null for none
    } cases[] = {
        {"200", Main().BaseUrl() + "/ok", 200, "hello", nullptr},
        {"201 folds into 200 after its line", Main().BaseUrl() + "/created", 200, "made", "3 HTTP error 201"},
        {"302 is not followed", Main().BaseUrl() + "/moved", 302, "", "3 HTTP error 302"},
        {"404", Main().BaseUrl() + "/missing", 404, "no", "3 HTTP error 404"},
        {"503", Main().BaseUrl() + "/busy", 503, "later", "3 HTTP error 503"},
        {"refused port", closed, CURLE_COULDNT_CONNECT, "", "3 HTTP error 7"},
        {"stall past the time-out", Main().BaseUrl() + "/stall", CURLE_OPERATION_TIMEDOUT, "", "3 HTTP error 28"},
        {"unknown CA", UnknownCa().BaseUrl() + "/ok", CURLE_PEER_FAILED_VERIFICATION, "", "3 HTTP error 60"},
        {"wrong host name", WrongHost().BaseUrl() + "/ok", CURLE_PEER_FAILED_VERIFICATION, "", "3 HTTP error 60"},
        {"file scheme", "file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL, "", "3 HTTP error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLines();
        wxMemoryOutputStream body;
        CUpDown client;
        // Only the stalled answer may run into the time-out: on a loaded
        // machine a TLS exchange alone can take seconds.
        client.SetTimeouts(kHttpConnectTimeout, c.status == CURLE_OPERATION_TIMEDOUT ? 3 : 60);
        EXPECT_EQ(client.Get(FromUtf8(c.url), &body, "", "", kHttpAuthBasic), c.status);
        // The body is delivered for error statuses as well: the 404 still yields its "no" and the
        // 503 its "later".
        EXPECT_EQ(Text(body), c.body);
        // Compares the whole log, so a second line would fail the case just as a missing one
        // would.
        if (c.logged)
            EXPECT_EQ(Lines(), std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(Lines().empty());
    }
    // The redirect was answered, never followed.
    int okRequests = 0;
    for (const auto& request : NewRequests(Main()))
        okRequests += request.target == "/ok";
    // One request for /ok comes from the first case. Had the redirect been followed there would be
    // two. The certificate cases also name /ok but go to other servers.
    EXPECT_EQ(okRequests, 1);
}

TEST_F(UpDown, XmlRepliesReplaceTheDocumentOnlyWithABody)
{
    Main().SetRoutes({{.target = "/doc", .status = 200, .body = "<response><status>ok</status></response>"},
                      {.target = "/made", .status = 201, .body = "<response><status>made</status></response>"},
                      {.target = "/empty", .status = 204},
                      {.target = "/none", .status = 200, .body = ""},
                      {.target = "/junk", .status = 200, .body = "not xml <"},
                      {.target = "/fail", .status = 500, .body = "<response/>"}});
    // Three things decide what is left: a failing status keeps the old document, an empty body
    // keeps it too, and any other body replaces it even when it cannot be parsed, which leaves no
    // root at all.
    struct Case {
        const char* path;
        int64_t status;
        const char* root;  // afterwards; null for none
    } cases[] = {
        {"/doc", 200, "response"}, {"/made", 200, "response"}, {"/empty", 200, "request"},
        {"/none", 200, "request"}, {"/junk", 200, nullptr},    {"/fail", 500, "request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CxmlDocument document;
        // A root named differently from those in the replies, so its name afterwards tells whether
        // the document was replaced.
        document.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "request"));
        CUpDown client;
        EXPECT_EQ(client.GetXml(Main().BaseUrl() + c.path, document, "", "", kHttpAuthBasic), c.status);
        if (c.root) {
            ASSERT_NE(document.GetRoot(), nullptr);
            EXPECT_EQ(document.GetRoot()->GetName(), c.root);
        } else {
            EXPECT_EQ(document.GetRoot(), nullptr);
        }
    }
}

TEST_F(UpDown, PostAndPutCarryTheirLengthAndOneContentType)
{
    Main().SetRoutes({{.target = "/request.php", .status = 200, .body = "<response><status>ok</status></response>"},
                      {.target = "/xcap", .status = 200, .body = ""}});
    CxmlDocument request;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "request");
    root->AddChild(new wxXmlNode(wxXML_ELEMENT_NODE, "name"));
    // Chosen so that characters and bytes differ: the text has 8 characters but takes 13 bytes
    // once the ë is two bytes and the ampersand is escaped. A length counted in characters would
    // be too short.
    root->GetChildren()->AddChild(new wxXmlNode(wxXML_TEXT_NODE, "", wxString::FromUTF8("Zoë & co")));
    request.SetRoot(root);
    {
        CUpDown client;
        // The reply replaces the request in the same document.
        EXPECT_EQ(client.PostXml(Main().BaseUrl() + "/request.php", request, request, "text/xml", "", "",
                                 kHttpAuthBasic),
                  200);
        ASSERT_NE(request.GetRoot(), nullptr);
        EXPECT_EQ(request.GetRoot()->GetName(), "response");
    }
    {
        CUpDown client;
        // Sends the document the POST just received. The reply is empty, so that document would
        // stay as it is.
        EXPECT_EQ(client.PutXml(Main().BaseUrl() + "/xcap", request, request, "application/xml", "", "",
                                kHttpAuthBasic),
                  200);
    }
    auto requests = NewRequests(Main(), 2);
    ASSERT_EQ(requests.size(), 2u);
    // Both arrays follow the order of the calls above, as the requests are matched to them by
    // index.
    const char* methods[] = {"POST", "PUT"};
    const char* types[] = {"text/xml", "application/xml"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(methods[i]);
        const auto& seen = requests[i];
        EXPECT_EQ(seen.method, methods[i]);
        // The length is known before sending, so the body goes out in one piece with a
        // Content-Length equal to its bytes.
        EXPECT_FALSE(seen.chunked);
        EXPECT_EQ(seen.Header("Content-Length"), std::to_string(seen.body.size()));
        EXPECT_EQ(seen.HeaderCount("Content-Type"), 1);
        EXPECT_EQ(seen.Header("Content-Type"), types[i]);
        EXPECT_EQ(seen.HeaderCount("Authorization"), 0);
        EXPECT_EQ(seen.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << seen.body;
    }
    // Only the first body is searched, because by the second call the name element had been
    // replaced by the reply.
    EXPECT_NE(requests[0].body.find("<name>Zo\xC3\xAB &amp; co</name>"), std::string::npos) << requests[0].body;
}

TEST_F(UpDown, CredentialsOnlyWithAUserOrAPassword)
{
    Main().SetRoutes({{.target = "/auth", .status = 200, .body = "ok"}});
    // A header is expected as soon as either part is non-empty, and only the case with both empty
    // goes without one.
    struct Case {
        const char* user;
        const char* password;
        const char* authorization;  // empty: no header
    } cases[] = {
        {"", "", ""}, {"", "pw", "Basic OnB3"}, {"u", "", "Basic dTo="}, {"u", "p", "Basic dTpw"},
    };
    for (const Case& c : cases) {
        CUpDown client;
        // A null stream is allowed when the caller wants only the status.
        EXPECT_EQ(client.Get(Main().BaseUrl() + "/auth", nullptr, c.user, c.password, kHttpAuthBasic), 200);
    }
    auto requests = NewRequests(Main(), 4);
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].Header("Authorization"), cases[i].authorization);
        // The count tells a missing header from one that is present but empty, which the text
        // comparison above cannot do. An expected string whose first character is the terminator
        // means none.
        EXPECT_EQ(requests[i].HeaderCount("Authorization"), *cases[i].authorization ? 1 : 0);
    }
}

TEST_F(UpDown, DeleteSendsTheVerbWithoutBody)
{
    Main().SetRoutes({{.target = "/entry", .status = 200, .body = "gone"}});
    CUpDown client;
    // The server answers with a body although the call takes no stream for one, and the status
    // must still come back as 200.
    EXPECT_EQ(client.Delete(Main().BaseUrl() + "/entry", "alice", "secret", kHttpAuthBasic), 200);
    auto requests = NewRequests(Main(), 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 0);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWxpY2U6c2VjcmV0");
}

TEST_F(UpDown, ProgressReachesTheTotalAndCancelAbortsAtTheNextChunk)
{
    // 3145728 bytes, sent in 192 chunks of 16384, so there is plenty left to cut off when the
    // download is cancelled after the first of them.
    constexpr long long kSize = 3 * 1024 * 1024;
    Main().SetRoutes({{.target = "/big", .status = 200, .bodySize = kSize, .chunk = 16384}});
    {
        RecordingProgress progress;
        wxMemoryOutputStream body;
        CUpDown client(&progress);
        EXPECT_EQ(client.Get(Main().BaseUrl() + "/big", &body, "", "", kHttpAuthBasic), 200);
        EXPECT_EQ(body.GetLength(), static_cast<size_t>(kSize));
        ASSERT_FALSE(progress.updates.empty());
        // The last report must have both numbers equal to the full size, otherwise a progress bar
        // would stop short of its end.
        EXPECT_EQ(progress.updates.back(), std::make_pair(uint64_t(kSize), uint64_t(kSize)));
    }
    {
        // With a limit of 1 the first report of any received data triggers the cancel.
        RecordingProgress progress(1);
        wxMemoryOutputStream body;
        CUpDown client(&progress);
        // Cancelling works by refusing the next piece of data, which libcurl reports as a write
        // error, code 23. Callers therefore see a cancel as this status.
        EXPECT_EQ(client.Get(Main().BaseUrl() + "/big", &body, "", "", kHttpAuthBasic), CURLE_WRITE_ERROR);
        // Some data may have been stored before the cancel, so the body is only required to be
        // incomplete, not empty.
        EXPECT_LT(body.GetLength(), static_cast<size_t>(kSize));
        EXPECT_TRUE(Logged("3 HTTP error 23"));
        // Once the client has seen the cancel the window hears nothing more.
        EXPECT_EQ(progress.updatesAfterCancel, 0);
    }
}

TEST_F(UpDown, OnlyHttpsOnceRequired)
{
    Plain().SetRoutes({{.target = "/x", .status = 200, .body = "plain"}});
    {
        CUpDown client;
        // Shows that plain HTTP is allowed by default, and that the route works before it is
        // refused below.
        EXPECT_EQ(client.Get(Plain().BaseUrl() + "/x", nullptr, "", "", kHttpAuthBasic), 200);
    }
    CUpDown client;
    // The rule belongs to this client object alone, so each client that needs it has to be told
    // before its transfer.
    client.RequireHttps();
    EXPECT_EQ(client.Get(Plain().BaseUrl() + "/x", nullptr, "", "", kHttpAuthBasic), CURLE_UNSUPPORTED_PROTOCOL);
    // The single request is the first client's, which means the second was stopped before anything
    // was sent.
    EXPECT_EQ(NewRequests(Plain(), 1).size(), 1u);
}

}  // namespace
