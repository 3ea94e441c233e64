// Registration and authentication against a hand-played registrar: REGREQ and REGREL, every kind of challenge, AUTHREQ.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "source/iax/iax_core_fixture.h"
#include "source/iax/iax_openssl_oracle.h"

using namespace iaxtest;

namespace {

// Frames from the hand-played registrar carry this as their source call number. The first request
// goes out with destination 0 because the session can't know the number yet; later answers must be
// addressed to 21.
constexpr int kRegistrarCallno = 21;
const char* const kUser = "alice";
const char* const kSecret = "s3cret-Word";

// Lets a unique_ptr own an OpenSSL key and free it with the matching call, even when an ASSERT
// leaves the test early.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A 1024-bit key made in the process, as a private and a public descriptor.
struct TestKey {
    // EVP_RSA_gen gives null on failure and the constructor doesn't report it, so a test should
    // check pkey before it relies on the key.
    TestKey() : pkey(EVP_RSA_gen(1024)) {}
    // Both descriptors only borrow the raw key pointer, so the TestKey must outlive every
    // descriptor made from it.
    iax2_rsa_key Private() const { return iax2_rsa_key{IAX_RSA_KEY_PRIVATE, pkey.get()}; }
    iax2_rsa_key Public() const { return iax2_rsa_key{IAX_RSA_KEY_PUBLIC, pkey.get()}; }
    Pkey pkey;
};

// Fixture that plays the registrar by hand for one session at a time. Its timestamp and sequence
// counters describe a single conversation, so a test that injects frames into several sessions
// calls Reset between them.
class IaxRegistration : public CoreFixture {
protected:
    // The peer's port differs from the default one, so the address has to name it.
    std::string Server() const { return "127.0.0.1:" + std::to_string(peer.Port()); }

    // A frame from the registrar to session `s`, in sequence with what it sent.
    Bytes FromRegistrar(iax2_session* s, int command, const Bytes& elements)
    {
        // The timestamp is raised before use, so the first frame carries 10, the next 20. The
        // session's current oseqno goes in as the frame's iseqno, which acknowledges all it has
        // sent up to this moment; a frame should therefore be built right before it is injected.
        Bytes d = FullFrame(kRegistrarCallno, s->callno, m_ts += 10, m_oseqno, s->oseqno, IAX_FRAME_IAX, command,
                            elements);
        // Building a frame uses up its sequence number, so each one must be injected once and in
        // the order it was built. A frame built and dropped would leave a gap.
        ++m_oseqno;
        return d;
    }

    // Builds only the elements of a challenge; the overload that takes a session delivers them. A
    // null challenge or user leaves that element out altogether, which is how the tables express a
    // registrar that doesn't send it.
    static Bytes Challenge(int methods, const char* challenge, const char* user = kUser)
    {
        iax2_ie_buffer b{};
        iax_ie_put_u16(&b, IAX_IE_AUTHMETHODS, static_cast<uint16_t>(methods));
        if (challenge)
            iax_ie_put_text(&b, IAX_IE_CHALLENGE, challenge);
        if (user)
            iax_ie_put_text(&b, IAX_IE_USERNAME, user);
        return Elements(b);
    }

    // The frames the peer received that are not ACKs.
    std::vector<Parsed> Sent()
    {
        // Draining empties the peer's socket, so each call returns just what was sent since the
        // last one. Several tests call it for that effect alone, to discard a request before they
        // look at its answer.
        std::vector<Parsed> frames;
        for (const Bytes& d : peer.Drain()) {
            Parsed p = Parse(d);
            // ACKs are dropped so that a test can count the meaningful frames: an answered REGAUTH
            // then shows as exactly one frame. Anything that isn't a full frame is kept and would
            // upset such a count.
            if (!(p.full && p.header.frame_type == IAX_FRAME_IAX && p.subclass == IAX_COMMAND_ACK))
                frames.push_back(p);
        }
        return frames;
    }

    // Hands a REGAUTH to the core; returns the event it gave at once or on the next poll.
    iax2_event* Challenge(iax2_session* s, const Bytes& elements)
    {
        // Some events come straight back from Inject and others only from the following poll, so
        // both places are tried. A null result means that neither gave an event; a non-null one is
        // the caller's to release.
        iax2_event* e = Inject(FromRegistrar(s, IAX_COMMAND_REGAUTH, elements), peer.Address());
        return e ? e : iax_poll(0);
    }

    // Gives each table row a fresh conversation. The peer is drained so that late frames of the
    // previous row aren't counted, and both counters return to 0 because a new session expects the
    // registrar's numbering from its beginning.
    void Reset()
    {
        iax_core_clear();
        peer.Drain();
        m_ts = 0;
        m_oseqno = 0;
    }

    // Timestamp of the last frame built, whereas m_oseqno is the number the next frame will take.
    uint32_t m_ts = 0;
    int m_oseqno = 0;
};

// Walks one registration from start to end: bare request, MD5 challenge, answer, acknowledgement.
// The refresh argument of 0 must turn into 60 on the wire, both in the first request and in its
// repetition with the proof.
TEST_F(IaxRegistration, RequestWithoutRefreshAsksForSixtySecondsAndAnswersMd5ThenRegisters)
{
    // The expected digest comes from an independent implementation, so an error in the core's own
    // MD5 helper can't hide itself.
    OpensslOracle openssl;
    iax2_session* s = iax_session_create();
    ASSERT_GT(iax_registration_request(s, Server().c_str(), kUser, kSecret, 0), 0);
    std::vector<Parsed> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subclass, static_cast<uint32_t>(IAX_COMMAND_REGREQ));
    EXPECT_EQ(sent[0].header.dest_callno, 0);
    {
        ParsedElements ies(sent[0].payload);
        ASSERT_TRUE(ies.Ok());
        EXPECT_EQ(Text(ies->username), kUser);
        EXPECT_EQ(ies->refresh, 60);
        // The secret was already given to the core, yet the first request must carry no proof of
        // it, since the registrar hasn't named its methods or sent a challenge.
        EXPECT_EQ(ies->md5_result, nullptr);
        EXPECT_EQ(ies->password, nullptr);
    }

    EXPECT_EQ(Challenge(s, Challenge(IAX_AUTH_MD5, "314159")), nullptr) << "an answered REGAUTH gives no event";
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subclass, static_cast<uint32_t>(IAX_COMMAND_REGREQ));
    // The session learned this number from the source call number of the REGAUTH.
    EXPECT_EQ(sent[0].header.dest_callno, kRegistrarCallno);
    {
        ParsedElements ies(sent[0].payload);
        ASSERT_TRUE(ies.Ok());
        // Comparing the whole list fixes the order and also shows that no further element, such as
        // a password, travels along.
        EXPECT_EQ(ElementOrder(sent[0].payload),
                  (std::vector<int>{IAX_IE_USERNAME, IAX_IE_REFRESH, IAX_IE_MD5_RESULT}));
        EXPECT_EQ(Text(ies->username), kUser);
        EXPECT_EQ(ies->refresh, 60);
        // The digest covers the challenge followed directly by the secret with no separator, here
        // the text 314159s3cret-Word.
        EXPECT_EQ(Text(ies->md5_result), openssl.Md5Hex(std::string("314159") + kSecret));
    }

    iax2_ie_buffer ack{};
    iax_ie_put_text(&ack, IAX_IE_USERNAME, kUser);
    iax_ie_put_u16(&ack, IAX_IE_REFRESH, 60);
    // Unlike an answered REGAUTH, the acknowledgement does produce an event, but it is queued:
    // Inject returns null and the next poll hands it over.
    EXPECT_EQ(Inject(FromRegistrar(s, IAX_COMMAND_REGACK, Elements(ack)), peer.Address()), nullptr);
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_REGACK);
    EXPECT_EQ(e->session, s);
    iax_release_event(e);
}

// Each row starts a registration or a release, uses up some challenges if asked, then sends one
// more and checks which proof comes back. MD5 wins whenever it is offered with a challenge.
// Without a challenge only plaintext remains, and only if the session allows it.
TEST_F(IaxRegistration, ChallengeTable)
{
    TestKey key;
    ASSERT_NE(key.pkey, nullptr);
    // The one proof expected in the answer, or kRejected when the core must give up by itself.
    enum Proof { kRejected, kMd5, kPassword, kRsa };
    struct Case {
        const char* name;
        int kind;  // IAX_REG_REQUEST or IAX_REG_RELEASE
        // A bit mask: 1 is plaintext, 2 is MD5 and 4 is RSA, so 6 offers MD5 or RSA and 7 offers
        // all three.
        int methods;
        const char* challenge;
        bool plaintext;
        bool installKey;
        // Three challenges are answered per request: with 2 used up the next is still answered,
        // with 3 used up it is refused. This keeps a registrar that rejects every proof from
        // causing an endless exchange.
        int answeredBefore;  // REGAUTHs already answered for this request
        Proof proof;
    };
    // The row with methods 3 and no challenge shows the fallback: MD5 has nothing to hash, so the
    // password goes out because plaintext is allowed. With methods 2 the same situation ends in a
    // rejection, although plaintext is allowed, because the registrar didn't offer it.
    const std::vector<Case> cases = {
        {"all three methods: MD5", IAX_REG_REQUEST, 7, "1000", true, true, 0, kMd5},
        {"MD5 or RSA: MD5", IAX_REG_REQUEST, 6, "1001", false, true, 0, kMd5},
        {"MD5 only", IAX_REG_REQUEST, 2, "1002", false, false, 0, kMd5},
        {"plaintext not allowed", IAX_REG_REQUEST, 1, "1003", false, false, 0, kRejected},
        {"plaintext allowed", IAX_REG_REQUEST, 1, nullptr, true, false, 0, kPassword},
        {"MD5 without a challenge", IAX_REG_REQUEST, 2, nullptr, true, false, 0, kRejected},
        {"MD5 or plaintext without a challenge", IAX_REG_REQUEST, 3, nullptr, true, false, 0, kPassword},
        {"RSA without a key", IAX_REG_REQUEST, 4, "1004", true, false, 0, kRejected},
        {"RSA with a key", IAX_REG_REQUEST, 4, "1005", false, true, 0, kRsa},
        {"RSA without a challenge", IAX_REG_REQUEST, 4, nullptr, false, true, 0, kRejected},
        {"no method", IAX_REG_REQUEST, 0, "1006", true, true, 0, kRejected},
        {"third challenge still answered", IAX_REG_REQUEST, 2, "1007", false, false, 2, kMd5},
        {"fourth challenge", IAX_REG_REQUEST, 2, "1008", false, false, 3, kRejected},
        {"release repeats REGREL", IAX_REG_RELEASE, 2, "1009", false, false, 0, kMd5},
        {"release by plaintext", IAX_REG_RELEASE, 1, nullptr, true, false, 0, kPassword},
    };
    const iax2_rsa_key publicKey = key.Public();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        iax2_session* s = iax_session_create();
        // Set before the request, as is the key, so that both are in place when the challenge
        // arrives.
        iax_allow_plaintext(s, c.plaintext ? 1 : 0);
        if (c.installKey) {
            iax2_rsa_key k = key.Private();
            iax_session_set_key(s, &k);
        }
        // The refresh of 120 differs from the default of 60, so the check further down proves that
        // the answer repeats the value asked for.
        if (c.kind == IAX_REG_REQUEST)
            ASSERT_GT(iax_registration_request(s, Server().c_str(), kUser, kSecret, 120), 0);
        else
            ASSERT_GT(iax_registration_release(s, Server().c_str(), kUser, kSecret, 0), 0);
        // Discards the opening request; otherwise it would be counted together with the answer to
        // the challenge.
        Sent();
        // Each of these rounds must yield exactly one answer, which confirms that an attempt was
        // really consumed before the challenge under test.
        for (int i = 0; i < c.answeredBefore; ++i) {
            EXPECT_EQ(Challenge(s, Challenge(IAX_AUTH_MD5, "99")), nullptr);
            EXPECT_EQ(Sent().size(), 1u);
        }

        iax2_event* e = Challenge(s, Challenge(c.methods, c.challenge));
        std::vector<Parsed> sent = Sent();
        // The registrar sends no REGREJ here. The core raises the event itself with its own cause
        // code, so the owner sees a failed registration in the same form as a refusal by the
        // server.
        if (c.proof == kRejected) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, IAX_EV_REGREJ);
            EXPECT_EQ(e->ies.causecode, IAX_CAUSE_UNANSWERABLE);
            EXPECT_TRUE(sent.empty()) << "only the ACK of the REGAUTH goes out";
            iax_release_event(e);
            continue;
        }
        // This check isn't fatal, so an unexpected event is still released before the row goes on.
        EXPECT_EQ(e, nullptr);
        iax_release_event(e);
        ASSERT_EQ(sent.size(), 1u);
        // The answer repeats the command that was challenged: a release answered with REGREQ would
        // register the account anew.
        EXPECT_EQ(sent[0].subclass,
                  static_cast<uint32_t>(c.kind == IAX_REG_REQUEST ? IAX_COMMAND_REGREQ : IAX_COMMAND_REGREL));
        ParsedElements ies(sent[0].payload);
        ASSERT_TRUE(ies.Ok());
        EXPECT_EQ(Text(ies->username), kUser);
        EXPECT_EQ(ies->refresh, c.kind == IAX_REG_REQUEST ? 120 : 0) << "a release carries no REFRESH";
        // Together these three comparisons demand exactly one proof. In the row with all methods,
        // plaintext and a key are both available, and still only the MD5 result may appear.
        EXPECT_EQ(ies->md5_result != nullptr, c.proof == kMd5);
        EXPECT_EQ(ies->password != nullptr, c.proof == kPassword);
        EXPECT_EQ(ies->rsa_result != nullptr, c.proof == kRsa);
        if (c.proof == kMd5) {
            // The core's own helper is enough here because the IaxMd5 test compares it with
            // OpenSSL. The extra byte holds the terminator.
            char expected[IAX_MD5_TEXT_LEN + 1];
            iax_md5_result(expected, c.challenge, kSecret);
            EXPECT_EQ(Text(ies->md5_result), expected);
        }
        if (c.proof == kPassword) {
            EXPECT_EQ(Text(ies->password), kSecret);
        }
        if (c.proof == kRsa) {
            // A 1024-bit signature has 128 bytes, or 1024 bits; at 6 bits a character that makes
            // 170.67, rounded up to 171 without padding.
            EXPECT_EQ(std::strlen(ies->rsa_result), 171u);
            EXPECT_EQ(iax_rsa_verify_text(&publicKey, c.challenge, ies->rsa_result), 0);
        }
    }
}

// Bad arguments must be reported at once with -1 and without a frame on the wire, so the caller
// needn't wait for an event. Request and release are both tried because each has to make the
// check.
TEST_F(IaxRegistration, RequestsThatCannotBeSent)
{
    struct Case {
        const char* name;
        std::string server;
        const char* user;
    };
    const std::vector<Case> cases = {
        {"no user name", Server(), nullptr},
        {"empty user name", Server(), ""},
        {"unresolvable server", "no-such-host.invalid", kUser},
        {"port that is no number", "127.0.0.1:x", kUser},
        {"empty host", ":4569", kUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iax2_session* s = iax_session_create();
        EXPECT_EQ(iax_registration_request(s, c.server.c_str(), c.user, kSecret, 0), -1);
        EXPECT_EQ(iax_registration_release(s, c.server.c_str(), c.user, kSecret, 0), -1);
        EXPECT_TRUE(Sent().empty());
    }
    // Without a port the server is asked on 4569.
    iax2_session* s = iax_session_create();
    // This frame goes to the default port and not to the test's peer, so the test looks at the
    // session's stored address instead of at received frames. A missing secret doesn't stop the
    // first request, which carries no proof.
    EXPECT_GT(iax_registration_release(s, "127.0.0.1", kUser, nullptr, 0), 0);
    // The stored port is in network byte order.
    EXPECT_EQ(ntohs(s->peer_addr.sin_port), IAX_DEFAULT_PORT);
}

// Reuses the registrar's frame building for a called party: the numbering and the challenge
// elements are the same, only the command differs.
class IaxCallAuthentication : public IaxRegistration {
protected:
    // A call we place to the peer as alice; the NEW is drained.
    iax2_session* PlaceCall(const char* user = kUser, const char* secret = kSecret)
    {
        // The check below is EXPECT because ASSERT can't be used in a function that returns a
        // value; a failed call shows up as a test failure, but the session is still returned.
        iax2_session* s = iax_session_create();
        EXPECT_GT(iax_place_call(s, nullptr, nullptr, user, secret, (Server() + "/100").c_str(), nullptr, 2, 6), 0);
        Sent();
        return s;
    }

    iax2_event* AuthRequest(iax2_session* s, const Bytes& elements)
    {
        // As with REGAUTH, the event may come at once or on the next poll. The frame takes the
        // session's oseqno, so the NEW must already have been sent.
        iax2_event* e = Inject(FromRegistrar(s, IAX_COMMAND_AUTHREQ, elements), peer.Address());
        return e ? e : iax_poll(0);
    }
};

// Covers three outcomes of an AUTHREQ: the core answers by itself, the owner gets an event and
// answers, or nothing happens. The core answers only if the asked user is the session's own, a
// secret is known and a usable method is offered.
TEST_F(IaxCallAuthentication, AuthreqForTheSessionsUserIsAnsweredOtherwiseReachesTheOwner)
{
    struct Case {
        const char* name;
        const char* user;    // of the session
        const char* secret;  // of the session
        const char* asked;   // USERNAME of the AUTHREQ
        int methods;
        bool answered;
    };
    // The name of the last row is compared as text further down to choose its branch, so renaming
    // it here means changing it there too. In the first row MD5 is chosen although RSA is offered
    // as well.
    const std::vector<Case> cases = {
        {"our user, MD5", kUser, kSecret, kUser, IAX_AUTH_MD5 | IAX_AUTH_RSA, true},
        {"another user", kUser, kSecret, "bob", IAX_AUTH_MD5, false},
        {"no user asked", kUser, kSecret, nullptr, IAX_AUTH_MD5, false},
        {"no secret of ours", kUser, nullptr, kUser, IAX_AUTH_MD5, false},
        {"our user, but nothing we can answer", kUser, kSecret, kUser, IAX_AUTH_PLAINTEXT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        iax2_session* s = PlaceCall(c.user, c.secret);
        iax2_event* e = AuthRequest(s, Challenge(c.methods, "27182", c.asked));
        // The offered methods are recorded in the session whatever the outcome, so this holds for
        // each row.
        EXPECT_EQ(s->auth_methods, c.methods);
        std::vector<Parsed> sent = Sent();
        if (c.answered) {
            EXPECT_EQ(e, nullptr);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].subclass, static_cast<uint32_t>(IAX_COMMAND_AUTHREP));
            ParsedElements ies(sent[0].payload);
            // Unlike the answer to a REGAUTH, this reply carries the proof alone, without a user
            // name.
            EXPECT_EQ(ElementOrder(sent[0].payload), std::vector<int>{IAX_IE_MD5_RESULT});
            char expected[IAX_MD5_TEXT_LEN + 1];
            iax_md5_result(expected, "27182", kSecret);
            EXPECT_EQ(Text(ies->md5_result), expected);
        } else if (std::string(c.name) == "our user, but nothing we can answer") {
            // The call waits for whatever the peer sends next: no event, no answer.
            EXPECT_EQ(e, nullptr);
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, IAX_EV_AUTHREQ);
            // The owner needs the challenge to compute its reply, so the event has to carry it.
            EXPECT_EQ(Text(e->ies.challenge), "27182");
            EXPECT_TRUE(sent.empty());
            // The owner answers with what it knows.
            EXPECT_GT(iax_call_auth_reply(s, kSecret, e->ies.challenge, IAX_AUTH_MD5), 0);
            ASSERT_EQ(Sent().size(), 1u);
        }
        // Released only now because the owner's reply reads the challenge out of the event.
        iax_release_event(e);
    }
}

// Runs exchanges with each kind of proof while the log is captured, then searches the log for the
// secret and for every proof that was really sent.
TEST_F(IaxRegistration, NoSecretProofOrKeyReachesTheLog)
{
    LogCapture log;
    TestKey key;
    iax2_rsa_key privateKey = key.Private();
    std::vector<std::string> proofs;
    // Plaintext and the key are enabled for all sessions, so whichever single method is asked for
    // can be answered and leaves a proof to search for.
    for (int methods : {IAX_AUTH_MD5, IAX_AUTH_PLAINTEXT, IAX_AUTH_RSA, IAX_AUTH_MD5, IAX_AUTH_MD5}) {
        Reset();
        iax2_session* s = iax_session_create();
        iax_allow_plaintext(s, 1);
        iax_session_set_key(s, &privateKey);
        ASSERT_GT(iax_registration_request(s, Server().c_str(), kUser, kSecret, 0), 0);
        Sent();
        iax_release_event(Challenge(s, Challenge(methods, "5551212")));
        for (const Parsed& p : Sent()) {
            ParsedElements ies(p.payload);
            for (const char* proof : {ies->md5_result, ies->rsa_result, ies->password})
                if (proof)
                    proofs.push_back(proof);
        }
    }
    // One proof per exchange. Without this count a broken exchange would leave the list short and
    // the search below would pass with little to look for.
    ASSERT_EQ(proofs.size(), 5u);
    EXPECT_FALSE(log.Lines().empty()) << "the exchanges were logged at debug level";
    EXPECT_FALSE(log.Contains(kSecret)) << log.Text();
    // Searching for the first 16 characters also catches a proof that was logged only in part. The
    // password has 11 characters, so substr yields all of it.
    for (const std::string& proof : proofs)
        EXPECT_FALSE(log.Contains(proof.substr(0, 16))) << log.Text();
}

TEST(IaxChallenge, ChallengesAreDecimalAndUnpredictable)
{
    // A generator seeded alike would repeat its challenges from one start of
    // the program to the next; these come from the system's random source.
    std::set<std::string> seen;
    // The set drops duplicates, so any repeated challenge leaves it with fewer than 16 entries at
    // the end.
    for (int i = 0; i < 16; ++i) {
        char challenge[IAX_CHALLENGE_ROOM];
        ASSERT_EQ(iax_make_challenge(challenge), 0);
        std::string text = challenge;
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 11u);
        EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 16u);
}

// Checks both directions with one table, then the size limits. The decoder doesn't treat padding
// specially, so text from a padding encoder yields extra bytes.
TEST(IaxBase64, EncodesWithoutPaddingAndDecodesForeignCharactersAs63)
{
    struct Case {
        const char* name;
        Bytes data;
        const char* text;
    };
    // Without padding, the length is the bit count divided by 6 and rounded up: three bytes give 4
    // characters, two give 3, one gives 2, and the four high bytes give 6.
    const std::vector<Case> cases = {
        {"three bytes", TextBytes("abc"), "YWJj"},
        {"two bytes", TextBytes("ab"), "YWI"},
        {"one byte", TextBytes("a"), "YQ"},
        {"none", {}, ""},
        {"high bytes", Bytes{0xff, 0xfe, 0xfd, 0xfc}, "//79/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        // The returned length leaves out the terminator.
        EXPECT_EQ(iax_base64_encode(out, c.data.data(), c.data.size(), sizeof out),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
        unsigned char back[64];
        int n = iax_base64_decode(back, c.text, sizeof back);
        EXPECT_EQ(Bytes(back, back + n), c.data);
    }
    // The output stops one short of its size so that the terminator fits.
    char small[4];
    // The full text would be YWJjZGVm. Of the four bytes available one is kept for the terminator,
    // so the text is cut after 3 characters, even in the middle of a group.
    EXPECT_EQ(iax_base64_encode(small, TextBytes("abcdef").data(), 6, sizeof small), 3);
    EXPECT_STREQ(small, "YWJ");
    // "=" is no padding here: it stands for 63 like any foreign character.
    unsigned char back[8];
    // Y is 24, W is 22 and each "=" counts as 63, which gives the bits 011000 010110 111111
    // 111111. Regrouped by eight they are 0x61, 0x6f and 0xff, so three bytes come back where a
    // padding-aware decoder would give one.
    ASSERT_EQ(iax_base64_decode(back, "YW==", sizeof back), 3);
    EXPECT_EQ(back[0], 'a');
    EXPECT_EQ(back[1], 0x6f);
    EXPECT_EQ(back[2], 0xff);
    // Decoding stops at the maximum.
    EXPECT_EQ(iax_base64_decode(back, "YWJjYWJj", 4), 4);
}

// The keys come from the oracle as PEM files and the signature goes back to it, so the core's
// signing is checked by an outside implementation before its own verification is tried.
TEST(IaxRsa, SignatureVerifiesWithTheOpensslCommandAndFailsForAnotherChallenge)
{
    OpensslOracle openssl;
    ASSERT_TRUE(openssl.GenerateRsa());
    FILE* f = std::fopen(openssl.PrivatePem().c_str(), "r");
    ASSERT_NE(f, nullptr);
    Pkey privateKey(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    f = std::fopen(openssl.PublicPem().c_str(), "r");
    ASSERT_NE(f, nullptr);
    Pkey publicKey(PEM_read_PUBKEY(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    // PEM reading returns null for an unreadable key. The checks stand after both files are
    // closed, so a failure here leaks no file handle.
    ASSERT_NE(privateKey, nullptr);
    ASSERT_NE(publicKey, nullptr);
    // The descriptors borrow the keys, which live until the end of the test.
    const iax2_rsa_key priv{IAX_RSA_KEY_PRIVATE, privateKey.get()};
    const iax2_rsa_key pub{IAX_RSA_KEY_PUBLIC, publicKey.get()};

    char result[IAX_RSA_TEXT_ROOM];
    ASSERT_EQ(iax_rsa_sign_text(&priv, "1234567890", result), 0);
    EXPECT_EQ(std::strlen(result), 171u);
    EXPECT_EQ(std::string(result).find('='), std::string::npos);
    // The spare bytes let a result that is too long show up as a higher count instead of being cut
    // to the expected length.
    unsigned char signature[IAX_RSA_SIGNATURE_LEN + 8];
    // 171 characters hold 1026 bits, so 128 whole bytes come out and the 2 left-over bits are
    // dropped.
    ASSERT_EQ(iax_base64_decode(signature, result, sizeof signature), 128);
    EXPECT_TRUE(openssl.VerifySha1("1234567890", Bytes(signature, signature + 128)));
    // The counter-check shows that the oracle really refuses a wrong text, without which its
    // acceptance above would prove little.
    EXPECT_FALSE(openssl.VerifySha1("1234567891", Bytes(signature, signature + 128)));

    struct Case {
        const char* name;
        const iax2_rsa_key* key;
        std::string text;
        std::string signature;
        int expected;
    };
    const std::string good = result;
    // Each failing row alters one thing against the first. The signature cut to 170 characters
    // decodes to 127 bytes, one too few. The changed one swaps a character for A or B, whichever
    // differs from the one already there.
    const std::vector<Case> cases = {
        {"the signed challenge", &pub, "1234567890", good, 0},
        {"another challenge", &pub, "1234567891", good, -1},
        {"a private key where a public one is needed", &priv, "1234567890", good, -1},
        {"a signature one character short", &pub, "1234567890", good.substr(0, 170), -1},
        {"an empty signature", &pub, "1234567890", "", -1},
        {"a changed signature", &pub, "1234567890", std::string(good).replace(10, 1, good[10] == 'A' ? "B" : "A"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iax_rsa_verify_text(c.key, c.text.c_str(), c.signature.c_str()), c.expected);
    }
    // Signing needs a private key of 1024 bits.
    EXPECT_EQ(iax_rsa_sign_text(&pub, "1234567890", result), -1);
    Pkey big(EVP_RSA_gen(2048));
    const iax2_rsa_key wide{IAX_RSA_KEY_PRIVATE, big.get()};
    // A 2048-bit key would make a signature of 256 bytes, or 342 characters, twice what this
    // format carries, so it is refused even though it is private.
    EXPECT_EQ(iax_rsa_sign_text(&wide, "1234567890", result), -1);
    EXPECT_EQ(iax_rsa_sign_text(nullptr, "1234567890", result), -1);
}

// Anchors the helper that the other tests use to compute their expected digests.
TEST(IaxMd5, ResultMatchesTheOpensslCommand)
{
    OpensslOracle openssl;
    struct Case {
        const char* challenge;
        const char* secret;
    };
    for (const Case& c : std::vector<Case>{{"314159", "s3cret"}, {"", "only-secret"}, {"4294967295", ""}}) {
        char result[IAX_MD5_TEXT_LEN + 1];
        iax_md5_result(result, c.challenge, c.secret);
        // The oracle hashes challenge and secret joined in that order; swapping them would give
        // another digest and fail authentication with every peer.
        EXPECT_EQ(std::string(result), openssl.Md5Hex(std::string(c.challenge) + c.secret)) << c.challenge;
    }
}

}  // namespace
