// The SIP manager's accounts: creation, settings, removal, temporary
// accounts, and the registration state machine against a registrar the test
// plays by hand on 127.0.0.1, with a retry clock the test moves itself.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "callback_recorder.h"
#include "log_capture.h"
#include "peer_process.h"
#include "sip/sip_call_manager.h"
#include "sip/torvane_security.h"
#include "sip_manager_fixture.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/sip_message.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using sipusage::SipMessage;

namespace {

// Entries of the callback table that the tests look up with Events. The error and retry entries
// carry the account id, then "1" for a registration or "0" for a removal, then an error code or
// the delay in seconds.
constexpr int kRegistered = CM_EV_USER_REGISTERED;
constexpr int kUnregistered = CM_EV_USER_UNREGISTERED;
constexpr int kRegistrationError = 3;
constexpr int kRetrying = 4;

// A registrar played by hand: what it received, and answers built from it.
class HandRegistrar {
public:
    int Port() const { return m_socket.Port(); }

    // The next REGISTER, parsed; none within `limit`.
    std::unique_ptr<SipMessage> Next(std::chrono::milliseconds limit = 3000ms)
    {
        std::optional<std::string> datagram = m_socket.Receive(limit);
        if (!datagram)
            return nullptr;
        // Remembered for AnswerWith, which sends its reply to the port the latest datagram came
        // from.
        m_source = m_socket.LastSourcePort();
        return SipMessage::Parse(datagram->data(), datagram->size());
    }
    // The next REGISTER of `callId`, skipping retransmissions of others.
    std::unique_ptr<SipMessage> NextOf(const std::string& callId, std::chrono::milliseconds limit = 3000ms)
    {
        // One deadline covers the whole search, so a stream of unrelated requests cannot stretch
        // the wait beyond the limit.
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // The time left can round down to 0 ms, or run out between the loop's check and this
            // line, so the wait is held to at least 1 ms.
            std::unique_ptr<SipMessage> request = Next(std::max(left, std::chrono::milliseconds(1)));
            if (request && request->CallId() == callId)
                return request;
        }
        return nullptr;
    }
    // Answers `request` with `code`; a 2xx lists the request's Contact.
    void Answer(const SipMessage& request, int code)
    {
        std::vector<std::pair<std::string, std::string>> extra;
        // A removal, marked by Expires 0, gets no Contact back because no binding is left to list.
        // A REGISTER without an Expires header counts as 1 here and so as a registration. The
        // granted 60 seconds are added to the Contact as a parameter.
        if (code < 300 && request.Header("Contact") && request.Expires().value_or(1) != 0)
            extra.emplace_back("Contact", *request.Header("Contact") + ";expires=60");
        AnswerWith(request, code, extra);
    }
    // Answers with the headers a response must echo plus `extra` as given.
    void AnswerWith(const SipMessage& request, int code, const std::vector<std::pair<std::string, std::string>>& extra)
    {
        std::string text = "SIP/2.0 " + std::to_string(code) + (code < 300 ? " OK" : " Failed") + "\r\n";
        // These headers go back unchanged, since the client matches a response to its request by
        // them. The request must carry them all, as the values are read without a check.
        for (const char* name : {"Via", "From", "Call-ID", "CSeq"})
            text += std::string(name) + ": " + *request.Header(name) + "\r\n";
        // The answering side has to add a tag to To; a fixed one will do, as nothing here tells
        // registrars apart.
        text += "To: " + *request.Header("To") + ";tag=hand\r\n";
        for (const auto& [name, value] : extra)
            text += name + ": " + value + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        m_socket.SendTo(m_source, text);
    }

private:
    TestUdpSocket m_socket;
    // Zero until a datagram has been received, so Next or NextOf must run before an answer is
    // sent.
    int m_source = 0;
};

// Gives the tests a manager with a UDP transport and a retry clock under their control. The tests
// either answer real REGISTERs through HandRegistrar or hand the manager a made-up Response
// directly, then read the account through With and the callbacks through Events.
class SipAccountsTest : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        MakeManager(FreeUdpPort(), true);
        // AddUser refuses accounts without a UDP transport, so the tests stop here if the port
        // could not be opened.
        ASSERT_TRUE(manager->HasTransport(sipusage::TransportType::Udp));
        // From here on, retry times follow the test's clock, so no test has to sleep through a
        // retry delay.
        manager->SetTimerClock([this] { return clock.load(); });
    }

    uint64_t Add(const std::string& domain, const std::string& proxy = "")
    {
        long id = manager->AddUser("alice", "secret", proxy.c_str(), domain.c_str(), "Alice");
        // A fatal assertion cannot be used in a function that returns a value, so a refused
        // account is only recorded as a failure here.
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    template <class Look>
    auto With(uint64_t id, Look&& look)
    {
        // The lock is held while look runs, so the SIP thread cannot change or remove the account
        // in the middle of a read. The result is returned by value, which gives callers their own
        // copy of a string such as the Call-ID.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        EXPECT_NE(user, nullptr);
        return look(*user);
    }
    int State(uint64_t id)
    {
        return With(id, [](SipUser& user) { return user.GetRegistrationState(); });
    }
    // Waits until `entry` was called `count` times.
    bool WaitEvents(int entry, size_t count)
    {
        // The events pile up over the whole test, so count is a total: waiting for a second
        // registration means asking for 2.
        return WaitFor([&] { return Events(entry).size() >= count; }, 5000ms);
    }
    SipMessage Response(uint64_t id, int code)
    {
        SipMessage response = SipMessage::MakeResponse(code, "Test");
        // The Call-ID ties the response to its account, since the tests pass empty registration
        // handles along with it. It is read at the moment of the call, so a response must be built
        // again after a retry has changed the Call-ID.
        response.AddHeader("Call-ID", With(id, [](SipUser& user) { return user.GetRegistrationCallId(); }));
        response.AddHeader("From", "<sip:alice@127.0.0.1>;tag=1");
        response.AddHeader("To", "<sip:alice@127.0.0.1>;tag=2");
        response.AddHeader("CSeq", "1 REGISTER");
        return response;
    }

    // In milliseconds, so a delay of 2 s moves it by 2000. It is atomic because the SIP thread
    // reads it in its own timer pass while the test writes it.
    std::atomic<double> clock{1e6};
};

TEST_F(SipAccountsTest, AccountsGetFreshIdsAndBadInputIsRefused)
{
    LogCapture log;
    uint64_t first = Add("192.0.2.10");
    EXPECT_EQ(log.Count("InternalAddUser: Aor= Alice <sip:alice@192.0.2.10>"), 1) << log.Text();
    EXPECT_EQ(With(first, [](SipUser& user) { return user.GetServerAddress(); }), 0xc000020au);
    EXPECT_EQ(With(first, [](SipUser& user) { return user.GetDnsLookup(); }), nullptr);
    EXPECT_TRUE(With(first, [](SipUser& user) { return user.GetMatchingFlag(); }));

    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* proxy;
        const char* domain;
        const char* display;
    };
    // Every row spoils one argument of a call that is otherwise fine. An empty proxy is allowed
    // and means there is none, but a null one is refused.
    const Case cases[] = {
        {"no user name", nullptr, "pw", "", "example.com", "A"},
        {"no password", "a", nullptr, "", "example.com", "A"},
        {"no proxy text", "a", "pw", nullptr, "example.com", "A"},
        {"no domain", "a", "pw", "", nullptr, "A"},
        {"no display name", "a", "pw", "", "example.com", nullptr},
        {"a domain that is no address", "a", "pw", "", "exa mple.com", "A"},
        {"a proxy that is no address", "a", "pw", "bad host", "example.com", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->AddUser(c.user, c.password, c.proxy, c.domain, c.display), -1);
    }
    EXPECT_GE(log.Count("InternalAddUser: invalid input; "), 2);
    // Ids of refused accounts are not handed out again.
    uint64_t next = Add("example.com", "192.0.2.11:5070");
    // Had the refused calls used up no id, this would be first + 1. The check asks only for more
    // than that, so it does not depend on which refusals took an id.
    EXPECT_GT(next, first + 1);
    EXPECT_EQ(log.Count("InternalAddUser: Proxy= sip:192.0.2.11:5070"), 1);
    // The proxy, not the domain, is the account's server.
    EXPECT_EQ(With(next, [](SipUser& user) { return user.GetServerAddress(); }), 0xc000020bu);
    // Only the two accepted accounts are listed; the refused ones left nothing behind.
    EXPECT_EQ(manager->Users().size(), 2u);

    // Without a UDP transport nothing can be added.
    auto bare = std::make_unique<SipCallManager>(table.get(), "KQ test", 0, -1, -1, true, true);
    EXPECT_EQ(bare->AddUser("a", "pw", "", "example.com", "A"), -1);
}

// Calls the setters on a known account and reads the values back in one go under the lock, then
// calls them with an id that does not exist.
TEST_F(SipAccountsTest, SettersChangeTheirAccountAndRefuseUnknownOnes)
{
    uint64_t id = Add("example.com");
    uint64_t unknown = id + 1000;
    EXPECT_EQ(manager->SetUserRegisterExpiry(id, 300), 0);
    EXPECT_EQ(manager->SetUserSrtpMode(id, 1), 0);
    EXPECT_EQ(manager->SetUserDtmfMode(id, 2), 0);
    EXPECT_EQ(manager->SetUserFlag(id, true), 0);
    EXPECT_EQ(manager->AddUserCodec(id, 3), 0);
    // The codec list is an ordered list and not a set, so adding 3 twice is accepted and reads
    // back as {3, 3}.
    EXPECT_EQ(manager->AddUserCodec(id, 3), 0);
    EXPECT_EQ(manager->SetUserForceRfc3264(id, true), 0);
    EXPECT_EQ(manager->SetUserKpml(id, true), 0);
    EXPECT_EQ(manager->SetUserPresenceWatcher(id, false), 0);
    EXPECT_EQ(manager->SetUserKeepAlive(id, 20), 0);
    EXPECT_EQ(manager->SetUserFaxIdentifier(id, "5551234"), 0);
    // Null is refused without touching the stored value: "5551234" is still there when the account
    // is read below, and so is "alice-auth".
    EXPECT_EQ(manager->SetUserFaxIdentifier(id, nullptr), -2);
    EXPECT_EQ(manager->SetUserAuthName(id, "alice-auth"), 0);
    EXPECT_EQ(manager->SetUserAuthName(id, nullptr), -2);
    EXPECT_EQ(manager->SetUserUseRportAddress(id, true), 0);
    EXPECT_EQ(manager->SetUserRport(id, true), 0);
    With(id, [](SipUser& user) {
        EXPECT_EQ(user.GetRegisterExpiry(), 300);
        EXPECT_EQ(user.GetSrtpMode(), 1);
        EXPECT_EQ(user.GetDtmfMode(), 2);
        EXPECT_TRUE(user.GetSpareFlag());
        std::list<int> codecs;
        user.CopyCodecs(codecs);
        EXPECT_EQ(codecs, (std::list<int>{3, 3}));
        EXPECT_TRUE(user.GetForceRfc3264());
        EXPECT_TRUE(user.IsKpmlEnabled());
        EXPECT_FALSE(user.GetPresenceWatcher());
        EXPECT_EQ(user.GetProfile()->getKeepAliveTimeForStream(), 20);
        EXPECT_EQ(user.GetFaxIdentifier(), "5551234");
        // The credential is filed under the account's domain as its realm. The authentication name
        // replaces "alice" there.
        EXPECT_EQ(user.GetProfile()->getDigestCredential("example.com")->user, "alice-auth");
        EXPECT_TRUE(user.GetUseRportAddress());
        EXPECT_TRUE(user.GetProfile()->getRportEnabled());
        return 0;
    });
    EXPECT_EQ(manager->ClearUserCodecs(id), 0);
    EXPECT_FALSE(With(id, [](SipUser& user) { return user.HasCodecs(); }));

    // The whole list is computed before the loop body first runs, so all of these calls are made
    // even if an early one gives a wrong result. Registering and removing an unknown account
    // answer -2 just like the setters.
    for (long result :
         {manager->SetUserRegisterExpiry(unknown, 1), manager->SetUserSrtpMode(unknown, 1),
          manager->SetUserDtmfMode(unknown, 1), manager->SetUserFlag(unknown, true), manager->ClearUserCodecs(unknown),
          manager->AddUserCodec(unknown, 0), manager->SetUserTransport(unknown, 1),
          manager->SetUserForceRfc3264(unknown, true), manager->SetUserKpml(unknown, true),
          manager->SetUserPresenceWatcher(unknown, true), manager->SetUserKeepAlive(unknown, 1),
          manager->SetUserFaxIdentifier(unknown, "1"), manager->SetUserAuthName(unknown, "x"),
          manager->SetUserUseRportAddress(unknown, true), manager->SetUserRport(unknown, true),
          manager->RegisterUser(unknown, true), manager->UnregisterUser(unknown), manager->RemoveUser(unknown),
          manager->StopPresencePublication(unknown)})
        EXPECT_EQ(result, -2);
}

TEST_F(SipAccountsTest, TransportsAndTheTlsCertificateMadeOnce)
{
    uint64_t id = Add("example.com");
    // The callers' numbers 0, 1 and 2 stand for UDP, TCP and TLS and are turned into the account's
    // own constants. TLS is left for later because choosing it also makes a certificate.
    const std::pair<int, int> cases[] = {{1, SipUser::kTransportTcp}, {0, SipUser::kTransportUdp}};
    for (auto [table, stored] : cases) {
        EXPECT_EQ(manager->SetUserTransport(id, table), 0);
        EXPECT_EQ(With(id, [](SipUser& user) { return user.GetTransport(); }), stored);
    }
    // 3 and -1 lie just outside the range on either side. Both are refused, and the account stays
    // on UDP, the last valid choice.
    EXPECT_EQ(manager->SetUserTransport(id, 3), -2);
    EXPECT_EQ(manager->SetUserTransport(id, -1), -2);
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetTransport(); }), SipUser::kTransportUdp);

    LogCapture log;
    // Switching to TLS, away and back shows that the certificate is kept and used again: one is
    // stored, and one write is logged.
    EXPECT_EQ(manager->SetUserTransport(id, 2), 0);
    EXPECT_EQ(manager->SetUserTransport(id, 0), 0);
    EXPECT_EQ(manager->SetUserTransport(id, 2), 0);
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetTransport(); }), SipUser::kTransportTls);
    ASSERT_NE(manager->GetSecurity(), nullptr);
    EXPECT_EQ(manager->GetSecurity()->UserCertificateCount(), 1u);
    EXPECT_EQ(log.Count("onWritePEM for alice@example.com type 4"), 1) << log.Text();
    std::string pem = manager->GetSecurity()->GetUserCertificate("alice@example.com");
    // The BIO reads straight from the string without copying it, so pem has to stay alive and
    // unchanged until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(certificate, nullptr);
    // The key is borrowed from the certificate and must not be freed on its own.
    EXPECT_GE(EVP_PKEY_bits(X509_get0_pubkey(certificate)), 2048);
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
    EXPECT_STREQ(name, "alice@example.com");
    // Self-signed and valid for a year.
    EXPECT_EQ(X509_check_issued(certificate, certificate), X509_V_OK);
    int days = 0;
    int seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate));
    EXPECT_EQ(days, 365);
    X509_free(certificate);
    // A PEM block starts with a BEGIN line, so this shows that neither certificate nor key text
    // went into the log.
    EXPECT_EQ(log.Count("BEGIN"), 0);
}

// Follows one account through its normal life: registering, registered, refreshing, registered,
// unregistering, unregistered. A callback comes only once the registrar has answered, so the
// states in between are read right after the call that causes them.
TEST_F(SipAccountsTest, RegisterCarriesTheAccountsTransportAndEvents)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->SetUserKpml(id, true), 0);
    // Force is not needed for the first registration; it matters only once the account is
    // registering or registered.
    EXPECT_EQ(manager->RegisterUser(id, false), 0);
    std::unique_ptr<SipMessage> request = registrar.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(State(id), REG_REGISTERING);
    EXPECT_EQ(request->RequestUriText(), "sip:127.0.0.1:" + std::to_string(registrar.Port()) + ";transport=UDP");
    EXPECT_NE(request->Header("Contact")->find(";transport=UDP"), std::string::npos) << *request->Header("Contact");
    // "kpml" is listed because it was switched on above.
    EXPECT_EQ(*request->Header("Allow-Events"), "presence, kpml");
    // No expiry was set on this account, so 70 seconds is the default it asks for.
    EXPECT_EQ(request->Expires(), 70u);
    EXPECT_EQ(request->CallId(), With(id, [](SipUser& user) { return user.GetRegistrationCallId(); }));

    LogCapture log;
    // A second call while the first REGISTER is out succeeds without sending anything, so the
    // request read above is still the one to answer.
    EXPECT_EQ(manager->RegisterUser(id, false), 0);
    EXPECT_EQ(log.Count("RegisterUser: already registered/registering; not forcing"), 1);
    registrar.Answer(*request, 200);
    ASSERT_TRUE(WaitEvents(kRegistered, 1));
    EXPECT_EQ(State(id), REG_REGISTERED);
    std::vector<RecordedEvent> registered = Events(kRegistered);
    EXPECT_EQ(registered[0].args, (std::vector<std::string>{std::to_string(id),
                                                             "alice@127.0.0.1:" + std::to_string(registrar.Port()),
                                                             "-1", "-1"}));
    // The account notes where the answer came from, here the hand-played registrar's port.
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetRegistrationSource().port; }), registrar.Port());

    // Forcing a registered account refreshes it at once.
    EXPECT_EQ(manager->RegisterUser(id, false), 0);
    // Silence for 300 ms shows that an unforced call on a registered account sends nothing,
    // although it returns 0.
    EXPECT_FALSE(registrar.Next(300ms));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    EXPECT_EQ(State(id), REG_REFRESHING);
    std::unique_ptr<SipMessage> refresh = registrar.Next();
    ASSERT_TRUE(refresh);
    // A refresh belongs to the same registration and keeps its Call-ID, unlike a timer retry after
    // a failure, which starts one anew.
    EXPECT_EQ(refresh->CallId(), request->CallId());
    registrar.Answer(*refresh, 200);
    ASSERT_TRUE(WaitEvents(kRegistered, 2));
    EXPECT_EQ(State(id), REG_REGISTERED);

    EXPECT_EQ(manager->UnregisterUser(id), 0);
    EXPECT_EQ(State(id), REG_UNREGISTERING);
    std::unique_ptr<SipMessage> removal = registrar.Next();
    ASSERT_TRUE(removal);
    // Expiry zero on the Contact is what asks the registrar to drop this binding.
    EXPECT_NE(removal->Header("Contact")->find("expires=0"), std::string::npos) << removal->Encode();
    registrar.Answer(*removal, 200);
    ASSERT_TRUE(WaitEvents(kUnregistered, 1));
    EXPECT_EQ(State(id), REG_UNREGISTERED);
}

// Covers both ways out of an unanswered REGISTER: ending it at once when the account still has
// hold of it, and waiting for its answer when it does not.
TEST_F(SipAccountsTest, UnregisteringBeforeTheFirstAnswer)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    // With the REGISTER still out, its dialog set ends and the GUI hears at once.
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    // Taking this REGISTER off the socket lets the next wait see the one sent by the second
    // registration.
    ASSERT_TRUE(registrar.Next());
    EXPECT_EQ(manager->UnregisterUser(id), 0);
    EXPECT_EQ(State(id), REG_UNREGISTERED);
    // The event is counted without waiting, so it must have been raised before UnregisterUser
    // returned.
    EXPECT_EQ(Events(kUnregistered).size(), 1u);

    // Registering while nothing is known of the REGISTER defers the removal
    // to its answer: registered, then unregistered at once.
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    std::unique_ptr<SipMessage> request = registrar.Next();
    ASSERT_TRUE(request);
    With(id, [](SipUser& user) {
        // Drops the account's hold on the REGISTER in flight. UnregisterUser then has nothing it
        // can end and must take the pending path.
        user.ForgetPendingRegistration();
        return 0;
    });
    EXPECT_EQ(manager->UnregisterUser(id), 0);
    EXPECT_EQ(State(id), REG_UNREGISTER_PENDING);
    // Still one event, the one from the first part: a pending removal is not reported until it is
    // done.
    EXPECT_EQ(Events(kUnregistered).size(), 1u);
    registrar.Answer(*request, 200);
    std::unique_ptr<SipMessage> removal = registrar.Next();
    ASSERT_TRUE(removal);
    EXPECT_NE(removal->Header("Contact")->find("expires=0"), std::string::npos);
    EXPECT_EQ(State(id), REG_UNREGISTERING);
    registrar.Answer(*removal, 200);
    ASSERT_TRUE(WaitEvents(kUnregistered, 2));
    EXPECT_EQ(State(id), REG_UNREGISTERED);
    // The 200 only set off the deferred removal. The GUI is never told of a registration the user
    // had already called off.
    EXPECT_TRUE(Events(kRegistered).empty());
}

// The failures are handed straight to the manager, so six rounds worth 94 seconds of delay run as
// fast as the test can go.
TEST_F(SipAccountsTest, RetryDelaysDoubleUpTo32SecondsOnTheTestsClock)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(registrar.Next());
    LogCapture log;
    // The delay doubles from 2 until it reaches 32 and then stays there; a sixth failure would
    // otherwise wait 64 seconds.
    const int expected[] = {2, 4, 8, 16, 32, 32};
    size_t round = 0;
    for (int delay : expected) {
        SCOPED_TRACE(delay);
        ++round;
        // The response is built anew in each round because the retry before it gave the account a
        // new Call-ID, and an old one would no longer find the account.
        manager->onFailure(sipusage::ClientRegistrationHandle(), Response(id, 503));
        EXPECT_EQ(State(id), REG_FAILED);
        std::vector<RecordedEvent> errors = Events(kRegistrationError);
        ASSERT_EQ(errors.size(), round);
        EXPECT_EQ(errors.back().args, (std::vector<std::string>{std::to_string(id), "1", "63"}));
        std::vector<RecordedEvent> retrying = Events(kRetrying);
        ASSERT_EQ(retrying.size(), round);
        EXPECT_EQ(retrying.back().args, (std::vector<std::string>{std::to_string(id), "1", std::to_string(delay)}));
        double failedAt = clock.load();
        std::string before = With(id, [](SipUser& user) { return user.GetRegistrationCallId(); });
        // One millisecond short of the delay nothing is due. The time is passed as an argument and
        // the shared clock stays put, so the SIP thread cannot run the retry early.
        EXPECT_EQ(manager->ProcessTimers(failedAt + delay * 1000.0 - 1), 0u);
        EXPECT_EQ(State(id), REG_FAILED);
        // The rounds add up: a failure at 1000000 with 2 s is due at 1002000, and the next one,
        // failing there with 4 s, is due at 1006000.
        clock = failedAt + delay * 1000.0;
        // The SIP thread's own pass reads the same clock and may run the
        // retry first; either way it has run, once, when this returns.
        manager->ProcessTimers(clock.load());
        // The log is never cleared, so its total must equal the round number. A retry run by both
        // threads would make it one too many.
        EXPECT_EQ(log.Count("Retrying registration for user " + std::to_string(id)), static_cast<int>(round));
        // The timer registers anew: a REGISTER with a Call-ID of its own.
        std::string callId = With(id, [](SipUser& user) { return user.GetRegistrationCallId(); });
        EXPECT_NE(callId, before);
        // The earlier REGISTERs were never answered and may be sent again over UDP, so the new one
        // is picked out by its Call-ID.
        EXPECT_TRUE(registrar.NextOf(callId));
        EXPECT_EQ(State(id), REG_REGISTERING);
    }
    // Twice, for the fifth and sixth rounds, where the delay has reached its limit.
    EXPECT_EQ(log.Count("onFailure: will retry automatically after 32 seconds"), 2) << log.Text();
    EXPECT_EQ(log.Count("Retrying registration for user " + std::to_string(id)), 6);

    // A success starts the delays from 2 s again.
    manager->onSuccess(sipusage::ClientRegistrationHandle(), Response(id, 200));
    // This is the delay the next failure would use, so a success takes it from 32 back to 2.
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetRetryDelay(); }), 2);
}

TEST_F(SipAccountsTest, ForbiddenStopsRetryingAndTheStacksSuggestionCounts)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(registrar.Next());
    LogCapture log;
    // A 403 is an answer that trying again will not change: the error is reported, but no retry
    // event follows and no timer is set.
    manager->onFailure(sipusage::ClientRegistrationHandle(), Response(id, 403));
    EXPECT_EQ(State(id), REG_FAILED);
    ASSERT_EQ(Events(kRegistrationError).size(), 1u);
    EXPECT_EQ(Events(kRegistrationError)[0].args, (std::vector<std::string>{std::to_string(id), "1", "57"}));
    EXPECT_TRUE(Events(kRetrying).empty());
    EXPECT_EQ(log.Count("onFailure: no automatic retry for this code"), 1);
    std::string callId = With(id, [](SipUser& user) { return user.GetRegistrationCallId(); });
    // A billion milliseconds is more than eleven days, so a retry left waiting would be due by
    // now. The unchanged Call-ID below confirms that none was started.
    EXPECT_EQ(manager->ProcessTimers(clock.load() + 1e9), 0u);
    EXPECT_EQ(State(id), REG_FAILED);
    EXPECT_EQ(callId, With(id, [](SipUser& user) { return user.GetRegistrationCallId(); }));

    // The stack asks whether to try again: at least what it suggests.
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    EXPECT_EQ(State(id), REG_REGISTERING);
    // A registration no account owns is given up.
    SipMessage stranger = Response(id, 503);
    stranger.SetHeader("Call-ID", "nobody");
    // The Call-ID decides whose registration it is. With no owner, -1 tells the stack to stop
    // trying.
    EXPECT_EQ(manager->onRequestRetry(sipusage::ClientRegistrationHandle(), 5, stranger), -1);
    // The longer wait wins: the account's own delay is still 2, so the suggested 10 is used and
    // reported. The own delay doubles to 4 all the same.
    EXPECT_EQ(manager->onRequestRetry(sipusage::ClientRegistrationHandle(), 10, Response(id, 503)), 10);
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetRetryDelay(); }), 4);
    EXPECT_EQ(Events(kRetrying).back().args, (std::vector<std::string>{std::to_string(id), "1", "10"}));
    // With -1 the stack suggests nothing, so the account's own 4 seconds apply.
    EXPECT_EQ(manager->onRequestRetry(sipusage::ClientRegistrationHandle(), -1, Response(id, 408)), 4);
    EXPECT_EQ(Events(kRegistrationError).back().args, (std::vector<std::string>{std::to_string(id), "1", "102"}));
}

// After a failed removal the timer must send another removal. Registering again would bring back
// an account the user has signed off.
TEST_F(SipAccountsTest, AFailedRemovalIsRetriedAsARemoval)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    std::unique_ptr<SipMessage> request = registrar.Next();
    ASSERT_TRUE(request);
    registrar.Answer(*request, 200);
    ASSERT_TRUE(WaitEvents(kRegistered, 1));

    EXPECT_EQ(manager->UnregisterUser(id), 0);
    std::unique_ptr<SipMessage> removal = registrar.Next();
    ASSERT_TRUE(removal);
    registrar.Answer(*removal, 503);
    ASSERT_TRUE(WaitEvents(kRetrying, 1));
    // The "0" tells the GUI that it was a removal that failed, not a registration.
    EXPECT_EQ(Events(kRegistrationError)[0].args, (std::vector<std::string>{std::to_string(id), "0", "63"}));
    EXPECT_EQ(Events(kRetrying)[0].args, (std::vector<std::string>{std::to_string(id), "0", "2"}));
    EXPECT_EQ(State(id), REG_FAILED);
    EXPECT_TRUE(Events(kUnregistered).empty());

    // Moves the clock by the first delay, 2 seconds.
    clock = clock.load() + 2000;
    // Run here or by the SIP thread's own pass on the same clock: once.
    manager->ProcessTimers(clock.load());
    std::unique_ptr<SipMessage> retried = registrar.Next();
    ASSERT_TRUE(retried);
    // The account remembered what it was trying to do: the retry asks for expiry 0. Like any timer
    // retry it starts with a new Call-ID.
    EXPECT_EQ(retried->Expires(), 0u) << retried->Encode();
    EXPECT_NE(retried->CallId(), request->CallId());
    EXPECT_EQ(State(id), REG_UNREGISTERING);
    registrar.Answer(*retried, 200);
    ASSERT_TRUE(WaitEvents(kUnregistered, 1));
    EXPECT_EQ(State(id), REG_UNREGISTERED);
    EXPECT_EQ(Events(kRegistered).size(), 1u);
    // Once the removal has succeeded, nothing more is sent and no registration is resumed.
    EXPECT_FALSE(registrar.Next(300ms));
}

// Removes one account while its REGISTER is out and another that is registered. In both cases the
// registrar must be asked to drop the binding after the account itself is gone.
TEST_F(SipAccountsTest, ARemovedAccountLeavesNoRegistrationBehind)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    std::unique_ptr<SipMessage> request = registrar.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(manager->RemoveUser(id), 0);
    // The account disappears at once, without waiting for the registrar, so what follows has to
    // work with no account to look up.
    EXPECT_EQ(manager->FindUser(id), nullptr);
    // The REGISTER that was out made a binding after all: it is taken back.
    registrar.Answer(*request, 200);
    std::unique_ptr<SipMessage> removal = registrar.Next();
    ASSERT_TRUE(removal);
    EXPECT_NE(removal->Header("Contact")->find("expires=0"), std::string::npos) << removal->Encode();
    registrar.Answer(*removal, 200);
    // One removal is enough; after its 200 the registration is finished and sends nothing more.
    EXPECT_FALSE(registrar.Next(500ms));
    // The late 200 is not reported, since the GUI no longer has an account it could belong to.
    EXPECT_TRUE(Events(kRegistered).empty());

    // A registered account sends the removal of its bindings as it goes.
    uint64_t second = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    EXPECT_EQ(manager->RegisterUser(second, true), 0);
    request = registrar.Next();
    ASSERT_TRUE(request);
    registrar.Answer(*request, 200);
    // One event is the total so far, as the first account never reported a registration.
    ASSERT_TRUE(WaitEvents(kRegistered, 1));
    EXPECT_EQ(manager->RemoveUser(second), 0);
    removal = registrar.Next();
    ASSERT_TRUE(removal);
    EXPECT_NE(removal->Header("Contact")->find("expires=0"), std::string::npos);
}

// Feeds the client answers whose headers are broken or absurd. It must stay registered and time
// its refreshes by the expiry it asked for, not by what the answers say.
TEST_F(SipAccountsTest, AGarbled200NeitherBreaksNorKeepsTheBindingForever)
{
    HandRegistrar registrar;
    uint64_t id = Add("127.0.0.1:" + std::to_string(registrar.Port()));
    // Ten seconds is short enough for a real refresh to arrive within the 12 seconds the test
    // waits, since this timing does not follow the test's clock.
    EXPECT_EQ(manager->SetUserRegisterExpiry(id, 10), 0);
    EXPECT_EQ(manager->SetUserRport(id, true), 0);
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    std::unique_ptr<SipMessage> request = registrar.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Expires(), 10u);
    // A Contact that does not parse, an Expires beyond any bound, a bare rport.
    registrar.AnswerWith(*request, 200,
                         {{"Contact", "<<<sip:garbage;;;expires=99999999999999"}, {"Expires", "4294967295"}});
    // The unreadable Contact does not turn the 200 into a failure. The Expires value is the
    // largest 32-bit number; taken at its word, it would put the next refresh some 136 years away.
    ASSERT_TRUE(WaitEvents(kRegistered, 1));
    EXPECT_EQ(State(id), REG_REGISTERED);
    // Held to the ten seconds asked for, the binding is refreshed within them.
    std::unique_ptr<SipMessage> refresh = registrar.NextOf(request->CallId(), 12000ms);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->Expires(), 10u);
    // An answer that grants nothing is refreshed on the same schedule, never left to lapse.
    registrar.AnswerWith(*refresh, 200, {{"Expires", "0"}});
    // The same Call-ID shows a refresh of the same registration, so the zero in the last answer
    // ended nothing.
    std::unique_ptr<SipMessage> again = registrar.NextOf(request->CallId(), 12000ms);
    ASSERT_TRUE(again);
    registrar.AnswerWith(*again, 200, {{"Expires", "abc"}, {"Contact", "*"}});
    EXPECT_EQ(State(id), REG_REGISTERED);
    EXPECT_TRUE(Events(kRegistrationError).empty());
    // The answers copy the Via as it was sent, with an rport that has no value, so there is no
    // public address to learn and the host stays empty.
    EXPECT_EQ(With(id, [](SipUser& user) { return user.GetReceivedHost(); }), "");
}

}  // namespace
