// Registrations against kamailio over UDP, TCP and TLS: digest, refresh,
// removal, failures and the retry delay the handler chooses.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/log.h"

#include "fake_dns_server.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/client_registration_handler.h"
#include "sip_usage/connection_terminated_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "test_ca.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// Registers accounts through a real UsageManager and compares what the application is told with
// what the registrar saw. RegistrationRecorder turns callbacks into RegistrationEvents; tests
// block in WaitFor until enough have arrived and filter the copy with Only. The registrar is
// either kamailio, judged by its log and its location table, or a bare UDP socket for which
// RegistrarAnswer writes the replies. The fixture starts no manager by itself: a test prepares the
// peer, certificates and DNS first and then calls StartPhone, which Account and Register depend
// on. Events pile up for the whole test, so loops compare running totals.
struct RegistrationEvent {
    std::string kind;  // "success", "removed", "retry", "failure"
    int status = 0;
    std::string reason;
    // The delay suggested to the handler, filled for "retry" events and 0 for the other kinds.
    int retrySeconds = 0;
    // Tells an answer made up on this side, such as a failed TLS handshake, from one that a
    // registrar sent.
    bool local = false;
    size_t myContacts = 0;
};

// Shared between the manager's callbacks and the waiting test. The mutex is not recursive, so a
// method that holds it must not call Record, WaitFor, CountOf or LastHandle.
class RegistrationRecorder : public ClientRegistrationHandler {
public:
    // Returns the seconds to wait before a retry, or -1 to give up. It is read without the lock,
    // so set it before the registration that may ask for it.
    std::function<int(int retrySeconds)> retryPolicy = [](int) { return -1; };

    void onSuccess(ClientRegistrationHandle handle, const SipMessage& response) override
    {
        {
            // The inner block releases the mutex before Record takes it again. Storing the handle
            // first means that a test woken by "success" gets this handle from LastHandle.
            std::lock_guard<std::mutex> lock(m_mutex);
            lastHandle = handle;
        }
        Record({"success", response.StatusCode(), response.Reason(), 0, response.IsLocal(),
                handle->myContacts().size()});
    }
    void onRemoved(ClientRegistrationHandle, const SipMessage& response) override
    {
        Record({"removed", response.StatusCode(), response.Reason(), 0, response.IsLocal(), 0});
    }
    int onRequestRetry(ClientRegistrationHandle, int retrySeconds, const SipMessage& response) override
    {
        // Recorded before the policy is asked, so a retry that is then declined still counts as a
        // "retry" event.
        Record({"retry", response.StatusCode(), response.Reason(), retrySeconds, response.IsLocal(), 0});
        return retryPolicy(retrySeconds);
    }
    void onFailure(ClientRegistrationHandle, const SipMessage& response) override
    {
        Record({"failure", response.StatusCode(), response.Reason(), 0, response.IsLocal(), 0});
    }

    // Waits until `count` events of `kind` arrived (bounded); returns them all.
    std::vector<RegistrationEvent> WaitFor(const std::string& kind, size_t count,
                                           std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before the first wait, so events that have already arrived
        // return at once. A timeout is not reported: callers have to check the number of events
        // they get back.
        m_changed.wait_for(lock, limit, [&] { return Count(kind) >= count; });
        // A copy made under the lock, which the test can read while further events arrive.
        return m_events;
    }
    size_t CountOf(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Count(kind);
    }
    ClientRegistrationHandle LastHandle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return lastHandle;
    }

private:
    void Record(RegistrationEvent event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    // The caller must hold m_mutex; the predicate in WaitFor runs with it held.
    size_t Count(const std::string& kind) const
    {
        size_t n = 0;
        for (const RegistrationEvent& e : m_events)
            n += e.kind == kind;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RegistrationEvent> m_events;
    ClientRegistrationHandle lastHandle;
};

// The answer of a registrar played by hand to `request`: `code`, the
// dialog headers, `extra` header lines, and our Contact granted for 60 s on 2xx.
std::string RegistrarAnswer(const std::string& text, int code, const std::string& reason,
                            const std::string& extra = "")
{
    // Anything but a REGISTER gives an empty string, which a caller can test before sending.
    std::unique_ptr<SipMessage> request = SipMessage::Parse(text.data(), text.size());
    if (!request || request->Method() != "REGISTER")
        return std::string();
    std::string response = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    // These headers go back unchanged, because the client matches an answer to its request by
    // them.
    for (const char* name : {"Via", "From", "Call-ID", "CSeq"})
        response += std::string(name) + ": " + *request->Header(name) + "\r\n";
    // The To header gains the tag that the answering side has to add. `extra` is inserted as it
    // stands, so each of its lines must bring its own line end, as in "Min-Expires: 300\r\n".
    response += "To: " + *request->Header("To") + ";tag=reg\r\n" + extra;
    std::vector<NameAddr> contacts = request->Contacts();
    // A contact that already has an expires parameter is not granted again. A removal carries
    // expires=0, so its 200 lists no binding; an error such as 423 lists none either.
    if (code < 300 && !contacts.empty() && !contacts.front().Params().Has("expires"))
        response += "Contact: " + contacts.front().ToString() + ";expires=60\r\n";
    return response + "Content-Length: 0\r\n\r\n";
}

std::vector<RegistrationEvent> Only(const std::vector<RegistrationEvent>& events, const std::string& kind)
{
    // Keeps the order of arrival, so front() is the earliest event of the kind and back() the
    // latest.
    std::vector<RegistrationEvent> out;
    for (const RegistrationEvent& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

class RegistrationTest : public ::testing::Test {
protected:
    void StartPhone(const std::string& rootPem = "")
    {
        auto master = std::make_shared<MasterProfile>();
        master->setUserAgent("usage-itest");
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        // Copied into the options here, so a test that needs its own DNS server must fill
        // `dnsServers` before calling StartPhone.
        options.dnsServers = dnsServers;
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        // The three transports are opened on ports the system picks; the transport parameter of
        // the proxy address then decides which one a registration uses.
        ASSERT_NE(manager->addTransport(TransportType::Udp, 0), 0);
        ASSERT_NE(manager->addTransport(TransportType::Tcp, 0), 0);
        ASSERT_NE(manager->addTransport(TransportType::Tls, 0), 0);
        // Without a root certificate nothing is added, which is how the unknown CA case gets a
        // phone that does not trust the server.
        if (!rootPem.empty()) {
            ASSERT_EQ(manager->addRootCertificates(rootPem.data(), rootPem.size()), 1);
        }
        manager->setClientRegistrationHandler(&recorder);
    }

    std::shared_ptr<UserProfile> Account(const std::string& user, const std::string& password,
                                         const std::string& proxy)
    {
        auto profile = std::make_shared<UserProfile>(manager->getMasterProfile());
        NameAddr aor;
        NameAddr::Parse("<sip:" + user + "@127.0.0.1>", aor);
        profile->setDefaultFrom(aor);
        profile->setDigestCredential("127.0.0.1", user, password);
        SipUri proxyUri;
        SipUri::Parse(proxy, proxyUri);
        // The account's own address has neither port nor transport, so the proxy supplies both.
        profile->setOutboundProxy(proxyUri);
        return profile;
    }

    void Register(const std::shared_ptr<UserProfile>& profile, uint32_t expires)
    {
        auto request = manager->makeRegistration(profile->getDefaultFrom(), profile, expires);
        // Returns without waiting for an answer; the outcome is seen through the recorder.
        manager->send(request);
    }

    void TearDown() override
    {
        // The manager goes first, as it holds a raw pointer to the recorder and may still have
        // connections to kamailio.
        manager.reset();
        kamailio.reset();
    }

    RegistrationRecorder recorder;
    std::vector<std::string> dnsServers;
    std::unique_ptr<UsageManager> manager;
    std::unique_ptr<KamailioPeer> kamailio;
    // Destroyed before the other members, but TearDown has by then ended the kamailio that was
    // given this folder.
    TempDir certs;
};

TEST_F(RegistrationTest, RegistersWithDigestAndRemovesOverEachTransport)
{
    REQUIRE_PROGRAMS("kamailio");
    TestCa ca(certs.Path().string());
    ASSERT_TRUE(ca.Valid());
    ASSERT_TRUE(ca.IssueServer("server", {"127.0.0.1", "example.test"}));
    KamailioPeer::Options options;
    options.tls = true;
    options.certFolder = certs.Path().string();
    kamailio = std::make_unique<KamailioPeer>(options);
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone(ca.CaPem());

    struct Case {
        const char* transport;
        std::string proxy;
    };
    const Case cases[] = {
        {"udp", "sip:127.0.0.1:" + std::to_string(kamailio->Port()) + ";transport=udp"},
        {"tcp", "sip:127.0.0.1:" + std::to_string(kamailio->Port()) + ";transport=tcp"},
        {"tls", "sip:127.0.0.1:" + std::to_string(kamailio->TlsPort()) + ";transport=tls"},
    };
    size_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        // The recorder is not cleared between transports, so round 3 waits for three successes and
        // three removals in total.
        ++round;
        auto profile = Account("alice", "alicepw", c.proxy);
        Register(profile, 60);
        auto events = recorder.WaitFor("success", round);
        auto successes = Only(events, "success");
        ASSERT_EQ(successes.size(), round) << kamailio->Log();
        EXPECT_EQ(successes.back().status, 200);
        // One binding, because the previous round removed its own before this one began.
        EXPECT_EQ(successes.back().myContacts, 1u);
        std::string dump = kamailio->Command("ul.dump");
        EXPECT_NE(dump.find("Socket: " + std::string(c.transport) + ":127.0.0.1"), std::string::npos) << dump;

        // Removal with Expires 0 and its result; the handle ends with it.
        ClientRegistrationHandle handle = recorder.LastHandle();
        ASSERT_TRUE(handle.isValid());
        handle->removeMyBindings(true);
        auto removed = Only(recorder.WaitFor("removed", round), "removed");
        ASSERT_EQ(removed.size(), round);
        EXPECT_EQ(removed.back().status, 200);
        EXPECT_FALSE(handle.isValid());
        dump = kamailio->Command("ul.dump");
        // The same search must now fail: the binding is gone at the registrar too, not just on the
        // phone's side.
        EXPECT_EQ(dump.find("Socket: " + std::string(c.transport) + ":127.0.0.1"), std::string::npos) << dump;
    }
    EXPECT_GE(kamailio->CountLog("TLS peer cert"), 1);
    EXPECT_EQ(recorder.CountOf("failure"), 0u);
}

TEST_F(RegistrationTest, RefreshesBeforeTheGrantedTimeRunsOut)
{
    REQUIRE_PROGRAMS("kamailio");
    kamailio = std::make_unique<KamailioPeer>();
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone();
    auto profile = Account("bob", "bobpw", "sip:127.0.0.1:" + std::to_string(kamailio->Port()));
    // Six seconds granted: the refresh goes out after one.
    Register(profile, 6);
    // WaitFor returns as soon as the second success is logged, so the size below is exactly two
    // unless the refresh failed to come within 8 seconds.
    auto successes = Only(recorder.WaitFor("success", 2, 8s), "success");
    ASSERT_EQ(successes.size(), 2u);
    EXPECT_EQ(recorder.CountOf("failure"), 0u);
    // One Call-ID throughout: a refresh, not a new registration.
    EXPECT_EQ(kamailio->CountLog("REQ REGISTER"), kamailio->CountLog("cid=" + recorder.LastHandle()->getCallId()));
}

TEST_F(RegistrationTest, ARefreshWhoseNonceExpiredAnswersTheFreshChallenge)
{
    REQUIRE_PROGRAMS("kamailio");
    // kamailio's nonces live 10 s and it challenges an old one afresh
    // (without stale=true): the refresh after 11 s must not count that as a
    // refused password.
    kamailio = std::make_unique<KamailioPeer>();
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone();
    // The refresh leaves five seconds before the end: a grant of 6 is refreshed after 1, a grant
    // of 16 after 11. That is just past the 10 seconds a nonce lives, so a shorter expiry could
    // miss the case under test.
    Register(Account("bob", "bobpw", "sip:127.0.0.1:" + std::to_string(kamailio->Port())), 16);
    // The default limit of 10 seconds would end before the refresh is even sent.
    auto successes = Only(recorder.WaitFor("success", 2, 15s), "success");
    ASSERT_EQ(successes.size(), 2u) << kamailio->Log();
    EXPECT_EQ(recorder.CountOf("failure"), 0u);
    // First REGISTER, its answer with credentials, the refresh with the old
    // nonce, and its answer to the fresh challenge.
    EXPECT_EQ(kamailio->CountLog("REQ REGISTER"), 4);
}

TEST_F(RegistrationTest, AWrongPasswordIsOneFailureNotABurst)
{
    REQUIRE_PROGRAMS("kamailio");
    kamailio = std::make_unique<KamailioPeer>();
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone();
    std::vector<std::string> lines;
    // The sink may be called from the manager's threads while the test runs, so the lines need a
    // lock of their own.
    std::mutex linesMutex;
    Log::SetSink([&](Log::Level, std::string_view line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(line);
    });
    // The most talkative level is the one that matters here, as it is where a secret would be most
    // likely to be printed.
    Log::SetLevel(Log::Debug);
    auto profile = Account("carol", "not-carols-password", "sip:127.0.0.1:" + std::to_string(kamailio->Port()));
    Register(profile, 60);
    auto failures = Only(recorder.WaitFor("failure", 1), "failure");
    ASSERT_EQ(failures.size(), 1u);
    // The 401 reported is the second one, given to the REGISTER that already carried credentials;
    // the first is an ordinary challenge.
    EXPECT_EQ(failures.front().status, 401);
    // Gives a burst time to show: without the pause the counts below would be taken right after
    // the first failure.
    std::this_thread::sleep_for(500ms);
    // The sink refers to `lines` and `linesMutex`, so it has to be removed before they go out of
    // scope.
    Log::SetSink(nullptr);
    Log::SetLevel(Log::Info);
    EXPECT_EQ(recorder.CountOf("failure"), 1u);
    // The first REGISTER and one answer with credentials, nothing more.
    EXPECT_EQ(kamailio->CountLog("REQ REGISTER"), 2);
    std::lock_guard<std::mutex> lock(linesMutex);
    for (const std::string& line : lines) {
        // Neither the password nor the digest computed from it may appear in the log.
        EXPECT_EQ(line.find("not-carols-password"), std::string::npos) << line;
        EXPECT_EQ(line.find("response=\""), std::string::npos) << line;
    }
}

TEST_F(RegistrationTest, A503IsReportedAndTheHandlerChoosesTheRetryDelay)
{
    REQUIRE_PROGRAMS("kamailio");
    kamailio = std::make_unique<KamailioPeer>();
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone();
    const std::string proxy = "sip:127.0.0.1:" + std::to_string(kamailio->Port());

    // Without Retry-After: a final failure the application retries itself.
    Register(Account("unavailable", "x", proxy), 60);
    auto failures = Only(recorder.WaitFor("failure", 1), "failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().status, 503);
    // The 503 came over the wire from kamailio and was not made up by the phone.
    EXPECT_FALSE(failures.front().local);

    // With Retry-After: the handler says when; one retry after 1 s, then it gives up.
    int asked = 0;
    // The first question is answered with the suggested delay of 1 second, the second with -1. The
    // sequence is 503, wait, REGISTER, 503, give up.
    recorder.retryPolicy = [&](int suggested) { return ++asked == 1 ? suggested : -1; };
    Register(Account("later", "x", proxy), 60);
    // Two failures in total: the one of "unavailable" from above and the final one of "later".
    auto events = recorder.WaitFor("failure", 2);
    auto retries = Only(events, "retry");
    // Both belong to "later", one for each 503 it received. The answer without Retry-After asked
    // the handler nothing.
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries.front().status, 503);
    EXPECT_EQ(retries.front().retrySeconds, 1);
    EXPECT_EQ(Only(events, "failure").size(), 2u);
    // The original request and the single retry; a third would mean that the -1 was ignored.
    EXPECT_EQ(kamailio->CountLog("from=sip:later@"), 2);
}

TEST_F(RegistrationTest, AUdpRegistrationPingsItsRegistrarWithCrlfUntilRemoved)
{
    // A registrar played by hand: it answers, then only listens.
    TestUdpSocket registrar;
    StartPhone();
    auto profile = Account("bob", "bobpw", "sip:127.0.0.1:" + std::to_string(registrar.Port()));
    // One second between pings keeps the test short.
    profile->setKeepAliveTimeForDatagram(1);
    Register(profile, 60);
    // Replies to the sender of the latest datagram, so it has to be called before the next Receive
    // changes that port.
    auto answer = [&](const std::string& text) {
        std::string response = RegistrarAnswer(text, 200, "OK");
        ASSERT_FALSE(response.empty()) << text;
        ASSERT_TRUE(registrar.SendTo(registrar.LastSourcePort(), response));
    };
    std::optional<std::string> request = registrar.Receive(5s);
    ASSERT_TRUE(request);
    answer(*request);
    ASSERT_EQ(Only(recorder.WaitFor("success", 1), "success").size(), 1u);

    // Two pings a second apart, from the port the REGISTER came from.
    int phonePort = registrar.LastSourcePort();
    // The REGISTER has been answered and the next refresh is far off, so pings are what should
    // arrive now.
    for (int i = 0; i < 2; ++i) {
        std::optional<std::string> ping = registrar.Receive(5s);
        ASSERT_TRUE(ping);
        EXPECT_EQ(*ping, "\r\n\r\n");
        // A ping keeps a NAT mapping open only if it leaves from the port the registration used.
        EXPECT_EQ(registrar.LastSourcePort(), phonePort);
    }

    // Removed, it falls silent: the next datagram is the removal itself.
    recorder.LastHandle()->removeMyBindings(true);
    std::optional<std::string> removal;
    // Pings sent before the removal may still be waiting in the socket, so they are skipped. The
    // loop also ends when Receive times out, which the assertion after it catches.
    do
        removal = registrar.Receive(5s);
    while (removal && *removal == "\r\n\r\n");
    ASSERT_TRUE(removal);
    // The contact carries expires=0, which also keeps the answer from granting the binding anew.
    EXPECT_NE(removal->find("expires=0"), std::string::npos) << *removal;
    answer(*removal);
    ASSERT_EQ(Only(recorder.WaitFor("removed", 1), "removed").size(), 1u);
    // Two and a half ping intervals: a timer still running would have sent at least two by now.
    EXPECT_FALSE(registrar.Receive(2500ms)) << "a ping after the removal";
}

TEST_F(RegistrationTest, A423IsAnsweredWithTheExpiryTheRegistrarAsksFor)
{
    TestUdpSocket registrar;
    StartPhone();
    Register(Account("bob", "bobpw", "sip:127.0.0.1:" + std::to_string(registrar.Port())), 60);
    std::optional<std::string> first = registrar.Receive(5s);
    ASSERT_TRUE(first);
    // The 423 goes out without a Contact, so nothing is granted and Min-Expires is what the phone
    // has to go by.
    ASSERT_TRUE(registrar.SendTo(registrar.LastSourcePort(),
                                 RegistrarAnswer(*first, 423, "Interval Too Brief", "Min-Expires: 300\r\n")));
    std::optional<std::string> second = registrar.Receive(5s);
    ASSERT_TRUE(second);
    std::unique_ptr<SipMessage> again = SipMessage::Parse(second->data(), second->size());
    ASSERT_TRUE(again);
    // Asked for 60, told 300, so the repeat must ask for 300. A missing header counts as 0 and
    // fails the comparison instead of throwing.
    EXPECT_EQ(again->Expires().value_or(0), 300u);
    ASSERT_TRUE(registrar.SendTo(registrar.LastSourcePort(), RegistrarAnswer(*second, 200, "OK")));
    ASSERT_EQ(Only(recorder.WaitFor("success", 1), "success").size(), 1u);
    // The 423 was dealt with inside the library and must not reach the application as a failure.
    EXPECT_EQ(recorder.CountOf("failure"), 0u);
    recorder.LastHandle()->stopRegistering();
}

TEST_F(RegistrationTest, AClosedTcpConnectionOfARegistrationIsReported)
{
    REQUIRE_PROGRAMS("kamailio");
    // Has its own mutex, since the callback may run on another thread while the test polls Count.
    struct Listener : ConnectionTerminatedHandler {
        std::mutex mutex;
        std::vector<TransportTuple> flows;
        void onConnectionTerminated(const TransportTuple& flow) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            flows.push_back(flow);
        }
        size_t Count()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return flows.size();
        }
    } listener;
    kamailio = std::make_unique<KamailioPeer>();
    ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
    StartPhone();
    manager->registerForConnectionTermination(&listener);
    Register(Account("bob", "bobpw", "sip:127.0.0.1:" + std::to_string(kamailio->Port()) + ";transport=tcp"), 60);
    ASSERT_EQ(Only(recorder.WaitFor("success", 1), "success").size(), 1u);
    // Read before Stop, so that the comparison below does not depend on a stopped peer.
    int port = kamailio->Port();
    kamailio->Stop();
    // Polls until the callback has come. Count locks the mutex on each call, so the test may take
    // that lock only after this line.
    ASSERT_TRUE(WaitFor([&] { return listener.Count() > 0; }, 5000ms));
    std::lock_guard<std::mutex> lock(listener.mutex);
    EXPECT_EQ(listener.flows.front().transport, TransportType::Tcp);
    EXPECT_EQ(listener.flows.front().port, port);
}

TEST_F(RegistrationTest, TlsRefusesAnUnknownCaAndAWrongHostWithTheReason)
{
    REQUIRE_PROGRAMS("kamailio");
    // Each case breaks one condition and keeps the other: the right name from an untrusted CA,
    // then a trusted CA with the wrong names.
    struct Case {
        const char* name;
        std::vector<std::string> serverNames;
        bool trustCa;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown CA", {"127.0.0.1"}, false, "certificate check failed"},
        {"wrong host", {"127.0.0.2", "elsewhere.test"}, true, "IP address mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        TestCa ca(folder.Path().string());
        ASSERT_TRUE(ca.IssueServer("server", c.serverNames));
        KamailioPeer::Options options;
        options.tls = true;
        options.certFolder = folder.Path().string();
        kamailio = std::make_unique<KamailioPeer>(options);
        ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
        // The old manager ends before retryPolicy is assigned, as its callbacks read the policy
        // without a lock. A new one is needed anyway, so that root certificates from an earlier
        // case do not carry over.
        manager.reset();
        // Giving up at once turns an offered retry into the final failure that the test waits for.
        recorder.retryPolicy = [](int) { return -1; };
        StartPhone(c.trustCa ? ca.CaPem() : std::string());
        // The baseline for this case, since failures of earlier cases stay in the recorder.
        size_t before = recorder.CountOf("failure");
        Register(Account("alice", "alicepw",
                         "sip:127.0.0.1:" + std::to_string(kamailio->TlsPort()) + ";transport=tls"),
                 60);
        auto failures = Only(recorder.WaitFor("failure", before + 1), "failure");
        ASSERT_EQ(failures.size(), before + 1);
        // No registrar answered: the phone made this response itself and put the result of the
        // certificate check into its reason.
        EXPECT_TRUE(failures.back().local);
        EXPECT_NE(failures.back().reason.find(c.reason), std::string::npos) << failures.back().reason;
        // The certificate is checked before any SIP is sent, so a refused server does not get to
        // see the REGISTER.
        EXPECT_EQ(kamailio->CountLog("REQ REGISTER"), 0);
    }
}

TEST_F(RegistrationTest, TlsToANamedServerSendsSniAndChecksTheName)
{
    REQUIRE_PROGRAMS("kamailio");
    FakeDnsServer dns;
    ASSERT_TRUE(dns.Start());
    // The name resolves to loopback, so kamailio is reached by name, and that name is what SNI and
    // the certificate check work with.
    dns.AddA("sip.example.test", "127.0.0.1");
    // Has to be set before StartPhone, which hands the list to the new manager.
    dnsServers = {dns.Address()};
    struct Case {
        const char* name;
        std::vector<std::string> serverNames;
        bool accepted;
    };
    const Case cases[] = {
        {"name in the certificate", {"sip.example.test"}, true},
        {"another name", {"other.example.test"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        TestCa ca(folder.Path().string());
        ASSERT_TRUE(ca.IssueServer("server", c.serverNames));
        KamailioPeer::Options options;
        options.tls = true;
        options.certFolder = folder.Path().string();
        kamailio = std::make_unique<KamailioPeer>(options);
        ASSERT_TRUE(kamailio->Start()) << kamailio->Log();
        // A new manager for each case trusts just this case's CA and cannot reuse a connection
        // from the one before.
        manager.reset();
        StartPhone(ca.CaPem());
        size_t successes = recorder.CountOf("success");
        size_t failures = recorder.CountOf("failure");
        Register(Account("alice", "alicepw",
                         "sip:sip.example.test:" + std::to_string(kamailio->TlsPort()) + ";transport=tls"),
                 60);
        if (c.accepted) {
            ASSERT_EQ(Only(recorder.WaitFor("success", successes + 1), "success").size(), successes + 1);
            // Two entries fit the two REGISTERs of a digest login, without and with credentials.
            EXPECT_EQ(kamailio->CountLog("sni=[sip.example.test]"), 2) << kamailio->Log();
        } else {
            auto events = recorder.WaitFor("failure", failures + 1);
            ASSERT_EQ(Only(events, "failure").size(), failures + 1);
            // The CA is trusted here, so the name is the sole reason for refusal. The text differs
            // from the "IP address mismatch" above because a host name was dialled.
            EXPECT_NE(Only(events, "failure").back().reason.find("hostname mismatch"), std::string::npos)
                << Only(events, "failure").back().reason;
        }
    }
    // Confirms that the address came from the test's own DNS server.
    EXPECT_NE(dns.Log().find("A sip.example.test"), std::string::npos);
}

}  // namespace
