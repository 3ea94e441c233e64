// The usage manager's own answers: OPTIONS and requests it refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "test_ca.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using sipusage::SipMessage;
using sipusage::TransportType;
using sipusage::UsageManager;

namespace {

// Runs a real UsageManager on loopback and checks what comes back through its sockets. Before each
// test the fixture starts a manager and opens a UDP transport; the request tests then build SIP
// text with Request, send it from the peer socket with Exchange and judge the parsed answer. No
// test drives the manager by hand, so it has to answer by itself while the test thread waits. The
// other tests look at the ports of further transports, the certificate a TLS client is shown, and
// the count of root certificates found in a PEM text.
class UsageManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<sipusage::MasterProfile>();
        master->setUserAgent("usage-test");
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        // Port 0 lets the system pick a free port. addTransport returns the port it opened, or 0
        // on failure; a failed ASSERT here keeps the test body from running, so the tests can rely
        // on port.
        port = manager->addTransport(TransportType::Udp, 0);
        ASSERT_NE(port, 0);
    }

    // Builds a complete request without a body. The Via names the peer's own port, where the
    // answer is awaited. Each call takes a new number for both branch and Call-ID, so a request is
    // not mistaken for a repeat of an earlier one. The extra text must be whole header lines
    // ending in CRLF, because Content-Length follows it directly; an empty uri means the manager's
    // own address and port.
    std::string Request(const std::string& method, const std::string& extra = "", const std::string& uri = "")
    {
        int id = ++branch;
        std::string target = uri.empty() ? "sip:usage@127.0.0.1:" + std::to_string(port) : uri;
        return method + " " + target + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
               ";branch=z9hG4bK" + std::to_string(id) + "\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\n" +
               "From: <sip:tester@127.0.0.1>;tag=t1\r\nCall-ID: call-" + std::to_string(id) + "\r\nCSeq: 1 " +
               method + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
    }

    // Null when nothing arrives within two seconds, so callers assert the answer before reading
    // it. A failed send is recorded as a test failure, but the wait still follows.
    std::unique_ptr<SipMessage> Exchange(const std::string& datagram)
    {
        EXPECT_TRUE(peer.SendTo(port, datagram));
        std::optional<std::string> answer = peer.Receive(2000ms);
        if (!answer)
            return nullptr;
        return SipMessage::Parse(answer->data(), answer->size());
    }

    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
    TestUdpSocket peer;
    int branch = 0;
};

TEST_F(UsageManagerTest, AnswersOptionsWithWhatItSupports)
{
    std::unique_ptr<SipMessage> answer = Exchange(Request("OPTIONS"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->StatusCode(), 200);
    ASSERT_TRUE(answer->Header("Allow"));
    EXPECT_NE(answer->Header("Allow")->find("INVITE"), std::string::npos);
    EXPECT_NE(answer->Header("Allow")->find("SUBSCRIBE"), std::string::npos);
    EXPECT_EQ(*answer->Header("Accept"), "application/sdp");
    EXPECT_EQ(*answer->Header("Server"), "usage-test");
    EXPECT_FALSE(answer->ToTag().empty());
}

TEST_F(UsageManagerTest, RefusesRequestsItCannotServeWithTheRightStatus)
{
    // Status 0: no answer (libre's parser drops the datagram before it reaches the layer).
    struct Case {
        const char* name;
        std::string datagram;
        int status;
    };
    const Case cases[] = {
        {"unknown method", Request("FOO"), 501},
        {"registrar method", Request("REGISTER"), 405},
        {"bye outside a dialog", Request("BYE"), 481},
        {"unknown extension required", Request("OPTIONS", "Require: nonsense, replaces\r\n"), 420},
        {"unsupported scheme", Request("OPTIONS", "", "mailto:someone@example.com"), 416},
        {"version 7", [&] {
             std::string r = Request("OPTIONS");
             // The first version with a CRLF right behind it is the one in the request line; the
             // one in the Via goes on with /UDP. Replacing 7 characters leaves the line end in
             // place.
             r.replace(r.find("SIP/2.0\r\n"), 7, "SIP/7.0");
             return r;
         }(),
         0},
        {"cseq method mismatch", [&] {
             std::string r = Request("OPTIONS");
             r.replace(r.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 INVITE");
             return r;
         }(),
         400},
        {"no call-id", [&] {
             std::string r = Request("OPTIONS");
             // Removes the header together with its line end: "Call-ID: call-8" is 15 characters,
             // plus 2 for the CRLF, so 17 go.
             r.erase(r.find("Call-ID"), r.find("\r\n", r.find("Call-ID")) + 2 - r.find("Call-ID"));
             return r;
         }(),
         400},
        {"body without type", [&] {
             std::string r = Request("OPTIONS");
             // The 21 characters are the old length header and both line ends. The new length
             // matches the three body bytes, so the absent Content-Type is the one thing wrong.
             r.replace(r.find("Content-Length: 0\r\n\r\n"), 21, "Content-Length: 3\r\n\r\nabc");
             return r;
         }(),
         400},
        {"notify for no subscription", Request("NOTIFY", "Event: presence\r\nSubscription-State: active\r\n"),
         481},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == 0) {
            ASSERT_TRUE(peer.SendTo(port, c.datagram));
            // Silence cannot be confirmed early, so a passing case waits out the whole 300 ms.
            EXPECT_FALSE(peer.Receive(300ms));
            continue;
        }
        std::unique_ptr<SipMessage> answer = Exchange(c.datagram);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->StatusCode(), c.status);
    }
    // Still serving afterwards.
    std::unique_ptr<SipMessage> answer = Exchange(Request("OPTIONS"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->StatusCode(), 200);
}

TEST_F(UsageManagerTest, OpensEachTransportOnAPortOfItsOwn)
{
    uint16_t tcp = manager->addTransport(TransportType::Tcp, 0);
    uint16_t tls = manager->addTransport(TransportType::Tls, 0);
    EXPECT_NE(tcp, 0);
    EXPECT_NE(tls, 0);
    EXPECT_NE(tcp, tls);
    EXPECT_EQ(manager->getTransportPort(TransportType::Tcp), tcp);
    // A port in use is refused.
    EXPECT_EQ(manager->addTransport(TransportType::Udp, port), 0);
}

struct ShownCertificate {
    std::string name;  // empty when the handshake failed
    int bits = 0;
    std::string digest;
};

// What a TLS client connecting to `port` on 127.0.0.1 is shown.
ShownCertificate ServerCertificateAt(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Ten seconds without data make SSL_connect fail, so a server that accepts but never answers
    // cannot hang the test.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ShownCertificate shown;
    // A client context does not verify the peer unless told to, so a certificate from an unknown
    // issuer still completes the handshake and can be examined.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && SSL_set_fd(ssl, fd) == 1 &&
        SSL_connect(ssl) == 1) {
        if (X509* certificate = SSL_get1_peer_certificate(ssl)) {
            char name[256] = {};
            X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            X509_digest(certificate, EVP_sha256(), digest, &length);
            // The digest is raw bytes and may contain zeros, hence the explicit length. The key is
            // only borrowed from the certificate, while the certificate itself is an owned
            // reference and is freed below.
            shown = {name, EVP_PKEY_bits(X509_get0_pubkey(certificate)),
                     std::string(reinterpret_cast<char*>(digest), length)};
            X509_free(certificate);
        }
        SSL_shutdown(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // it.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return shown;
}

// The server certificate is made when the first connection needs it, not
// when the transport opens; every later connection is shown the same one.
TEST_F(UsageManagerTest, ATlsTransportShowsItsOwnCertificateToEveryConnection)
{
    const uint16_t tls = manager->addTransport(TransportType::Tls, 0);
    ASSERT_NE(tls, 0);
    const ShownCertificate first = ServerCertificateAt(tls);
    EXPECT_EQ(first.name, "localhost");
    EXPECT_GE(first.bits, 2048);
    const ShownCertificate second = ServerCertificateAt(tls);
    EXPECT_EQ(second.name, "localhost");
    // Two failed handshakes would also give equal, empty digests; the name checks above rule that
    // out.
    EXPECT_EQ(second.digest, first.digest);
}

TEST_F(UsageManagerTest, CountsTheRootCertificatesOfAPemText)
{
    TempDir first, second;
    std::string one = TestCa(first.Path().string(), "First Test CA").CaPem();
    std::string two = TestCa(second.Path().string(), "Second Test CA").CaPem();
    ASSERT_FALSE(one.empty());
    struct Case {
        const char* name;
        std::string text;
        int added;
    };
    // All cases feed the same manager, so the first certificate comes again in the second and
    // third case and still counts. A certificate cut short is left out without losing the whole
    // one before it.
    const Case cases[] = {
        {"one certificate", one, 1},
        {"two certificates", one + two, 2},
        {"the second cut in the middle", one + two.substr(0, two.size() / 2), 1},
        {"no certificate", "not a certificate", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->addRootCertificates(c.text.data(), c.text.size()), c.added);
    }
}

}  // namespace
