// Encrypted IAX2 datagrams: sizes and prefixes checked with the openssl command, decryption checks, and an encrypted call.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

#include "source/iax/iax_core_fixture.h"
#include "source/iax/iax_openssl_oracle.h"

using namespace iaxtest;

namespace {

// EncryptedCall sends this challenge in its AUTHREQ and places the call with this secret, and
// PeerCipher hashes the same two by default. That is why a PeerCipher made in a test can read what
// the call sends.
const char* const kChallenge = "8675309";
const char* const kSecret = "s3cret-Word";

// The far end's half of an encrypted session: the same key both ways.
class PeerCipher {
public:
    // Both directions get the MD5 digest of challenge and secret as their 128-bit key. The carry
    // block starts as zeros because m_state is value-initialised, and the first prefix in the size
    // table depends on that.
    explicit PeerCipher(const char* challenge = kChallenge, const char* secret = kSecret)
    {
        iax_md5_digest(m_key, challenge, secret);
        EXPECT_EQ(iax_enable_encryption(&m_state, m_key, m_key, 128), 0);
    }
    // m_state is a plain member, not a session from iax_session_create, so its two cipher contexts
    // are freed here by hand.
    ~PeerCipher()
    {
        EVP_CIPHER_CTX_free(m_state.enc_key);
        EVP_CIPHER_CTX_free(m_state.dec_key);
    }
    // A copy would hold the same context pointers, and both destructors would free them.
    PeerCipher(const PeerCipher&) = delete;
    PeerCipher& operator=(const PeerCipher&) = delete;

    // Enciphers in place and moves the carry block on, so the result depends on the frames
    // enciphered before it. The real length is taken before the buffer grows by
    // IAX_CRYPT_MAX_GROWTH, because the call needs that spare room and then reports through length
    // how much of it was used.
    Bytes Encrypt(Bytes d)
    {
        int length = static_cast<int>(d.size());
        d.resize(d.size() + IAX_CRYPT_MAX_GROWTH);
        EXPECT_EQ(iax_encrypt_frame(d.data(), m_state.carry_block, &length, m_state.enc_key), 0);
        d.resize(static_cast<size_t>(length));
        return d;
    }

    // The plain datagram, or nothing when it does not decrypt.
    std::optional<Bytes> Decrypt(Bytes d)
    {
        // Works on the by-value copy, so the caller's wire bytes stay as they were. The call
        // shortens length by the removed prefix, and the carry block is not passed in.
        int length = static_cast<int>(d.size());
        if (iax_decrypt_frame(d.data(), &length, m_state.dec_key) != 0)
            return std::nullopt;
        d.resize(static_cast<size_t>(length));
        return d;
    }

    std::string KeyHex() const { return Hex(m_key, sizeof m_key); }
    // Points into the live session, so the bytes change with the next Encrypt. Copy them if the
    // old value is still needed.
    const unsigned char* Carry() const { return m_state.carry_block; }

private:
    unsigned char m_key[IAX_MD5_KEY_LEN];
    iax2_session m_state{};
};

TEST(IaxCrypt, DatagramSizesPrefixesAndTheOpensslCommandTable)
{
    OpensslOracle openssl;
    // clear counts the leading bytes left readable, padding is P, and sent is the datagram size
    // expected on the wire.
    struct Case {
        const char* name;
        Bytes plain;
        size_t clear;
        size_t padding;
        size_t sent;
    };
    Bytes voice = MiniFrame(5, 0x1234, Bytes(20, 0x77));
    Bytes ping = FullFrame(5, 9, 1000, 3, 4, IAX_FRAME_IAX, IAX_COMMAND_PING);
    Bytes withPayload = FullFrame(5, 9, 1020, 4, 4, IAX_FRAME_TEXT, 0, Bytes{'a', 'b', 'c', 0});
    // Sent size is clear + 16 + P + rest, where P fills P + rest up to whole 16-byte blocks. The
    // ping has 12 - 4 = 8 bytes to hide, so P = 8 and 4 + 16 + 8 + 8 = 36. The voice frame has 24
    // - 2 = 22, so P = 10 and 2 + 16 + 10 + 22 = 50.
    const std::vector<Case> cases = {
        {"full frame without payload", ping, 4, 8, 36},
        {"mini frame with 20 bytes of voice", voice, 2, 10, 50},
        {"full frame with 4 bytes of payload", withPayload, 4, 4, 36},
    };
    ASSERT_EQ(ping.size(), 12u);
    ASSERT_EQ(voice.size(), 24u);
    ASSERT_EQ(withPayload.size(), 16u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is the first frame of its session: its prefix is all zeros but P.
        PeerCipher cipher;
        Bytes wire = cipher.Encrypt(c.plain);
        ASSERT_EQ(wire.size(), c.sent);
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(c.clear)),
                  Bytes(c.plain.begin(), c.plain.begin() + static_cast<long>(c.clear)))
            << "the call numbers stay readable";

        // The openssl command deciphers the part after the clear bytes independently of
        // iax_decrypt_frame, so an error made alike in both iax functions would still show.
        Bytes deciphered = openssl.AesDecrypt(cipher.KeyHex(), Bytes(wire.begin() + static_cast<long>(c.clear), wire.end()));
        ASSERT_EQ(deciphered.size(), c.sent - c.clear);
        // The prefix is 16 + P bytes long and its byte 15 holds P. The frame's own hidden bytes
        // follow directly after it.
        Bytes prefix(16 + c.padding, 0);
        prefix[15] = static_cast<unsigned char>(c.padding);
        EXPECT_EQ(Bytes(deciphered.begin(), deciphered.begin() + static_cast<long>(prefix.size())), prefix);
        EXPECT_EQ(Bytes(deciphered.begin() + static_cast<long>(prefix.size()), deciphered.end()),
                  Bytes(c.plain.begin() + static_cast<long>(c.clear), c.plain.end()));
        // The next frame's prefix comes from the end of this one's plaintext.
        EXPECT_EQ(Bytes(cipher.Carry(), cipher.Carry() + 32), Bytes(deciphered.end() - 32, deciphered.end()));

        std::optional<Bytes> back = cipher.Decrypt(wire);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.plain);
    }
}

TEST(IaxCrypt, LaterFramesCarryThePreviousPlaintextAsPrefix)
{
    OpensslOracle openssl;
    PeerCipher cipher;
    Bytes first = FullFrame(5, 9, 1000, 0, 0, IAX_FRAME_TEXT, 0, Bytes(40, 0x41));
    Bytes second = FullFrame(5, 9, 1040, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_PING);
    Bytes wireFirst = cipher.Encrypt(first);
    // Copied now because the second Encrypt overwrites the carry block, and the expected prefix is
    // built from the value before it.
    Bytes carry(cipher.Carry(), cipher.Carry() + 32);
    Bytes wireSecond = cipher.Encrypt(second);
    Bytes deciphered = openssl.AesDecrypt(cipher.KeyHex(), Bytes(wireSecond.begin() + 4, wireSecond.end()));
    // P = 8: the prefix is 24 bytes of the carry, byte 15 holding P in its low bits.
    Bytes expected(carry.begin(), carry.begin() + 24);
    // Only the low four bits are replaced. The first frame ends in 40 bytes of 0x41, so the carry
    // is all 0x41 and byte 15 becomes 0x48.
    expected[15] = static_cast<unsigned char>((expected[15] & 0xf0) | 8);
    EXPECT_EQ(Bytes(deciphered.begin(), deciphered.begin() + 24), expected);
    // The later datagram is decrypted first on purpose: each one can be read alone, so loss or
    // reordering does not disturb the rest.
    EXPECT_EQ(cipher.Decrypt(wireSecond), second);
    EXPECT_EQ(cipher.Decrypt(wireFirst), first);
}

TEST(IaxCrypt, DatagramsThatCannotBeDecryptedTable)
{
    PeerCipher cipher;
    // iax_encrypt_frame works out the padding itself and could not produce a false count, so the
    // blocks are built directly. Callers must keep padding + rest a multiple of 16, as CBC works
    // on whole blocks.
    auto enciphered = [&](Bytes clear, size_t padding, size_t rest) {
        // A clear part, then a prefix claiming `padding` and `rest` bytes, enciphered by hand.
        Bytes plain(16 + padding + rest, 0);
        plain[15] = static_cast<unsigned char>(padding);
        Bytes out(plain.size());
        iax2_session s{};
        unsigned char key[IAX_MD5_KEY_LEN];
        iax_md5_digest(key, kChallenge, kSecret);
        iax_enable_encryption(&s, key, key, 128);
        EXPECT_EQ(iax_cbc_encrypt(out.data(), plain.data(), static_cast<int>(plain.size()), s.enc_key), 0);
        EVP_CIPHER_CTX_free(s.enc_key);
        EVP_CIPHER_CTX_free(s.dec_key);
        clear.insert(clear.end(), out.begin(), out.end());
        return clear;
    };
    const Bytes fullClear{0x80, 5, 0, 9};
    const Bytes miniClear{0x00, 5};
    struct Case {
        const char* name;
        Bytes datagram;
        bool decrypts;
    };
    // A correct block count is not enough. The 18-byte mini datagram has one whole block after its
    // 2 clear bytes, but the prefix alone fills it. With P = 15 and one byte left, a full frame
    // would come out as 4 + 1 = 5 bytes, short of its 12-byte header. The smallest good cases give
    // exactly 4 + 8 = 12 and 2 + 2 = 4.
    const std::vector<Case> cases = {
        {"40-byte full datagram: 36 bytes are no whole blocks", Bytes(40, 0x80), false},
        {"bare 12-byte ACK", FullFrame(5, 9, 10, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_ACK), false},
        {"full datagram of 27 bytes", Bytes(27, 0x80), false},
        {"mini datagram of 18 bytes", Bytes(18, 0x00), false},
        {"full datagram whose padding count is too large", enciphered(fullClear, 15, 1), false},
        {"mini datagram whose padding count is too large", enciphered(miniClear, 15, 1), false},
        {"smallest full datagram", enciphered(fullClear, 8, 8), true},
        {"smallest mini datagram", enciphered(miniClear, 14, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cipher.Decrypt(c.datagram).has_value(), c.decrypts);
    }
    // A session that is not encrypted decrypts nothing.
    iax2_session plain{};
    // This is the datagram the table above decrypts, so a refusal here comes from the session and
    // not from the bytes.
    Bytes d = enciphered(fullClear, 8, 8);
    int length = static_cast<int>(d.size());
    EXPECT_EQ(iax_decrypt_datagram(&plain, d.data(), &length), -1);
    // Nor does a session switched on without keys, and it sends nothing either.
    iax_encryption_on(&plain);
    EXPECT_EQ(iax_decrypt_datagram(&plain, d.data(), &length), -1);
    EXPECT_EQ(iax_enable_encryption(&plain, d.data(), d.data(), 256), -1) << "only 128-bit keys";
}

// Tests that run on the core with a peer socket and a test clock. EncryptedCall takes a call
// through NEW and AUTHREQ and leaves the AUTHREP waiting at the peer, unread.
class IaxEncryptedCall : public CoreFixture {
protected:
    // A call we place as alice; the peer answers with an AUTHREQ asking for encryption.
    iax2_session* EncryptedCall()
    {
        iax2_session* s = iax_session_create();
        EXPECT_GT(iax_place_call(s, nullptr, nullptr, "alice", kSecret,
                                 ("127.0.0.1:" + std::to_string(peer.Port()) + "/100").c_str(), nullptr, 2, 6, 1),
                  0);
        // Takes the datagram sent by placing the call, so that the next one the peer reads is the
        // answer to the AUTHREQ.
        peer.Receive();
        iax2_ie_buffer b{};
        iax_ie_put_u16(&b, IAX_IE_AUTHMETHODS, IAX_AUTH_MD5);
        iax_ie_put_text(&b, IAX_IE_CHALLENGE, kChallenge);
        iax_ie_put_u16(&b, IAX_IE_ENCRYPTION, 1);
        iax_ie_put_text(&b, IAX_IE_USERNAME, "alice");
        EXPECT_EQ(Inject(FullFrame(kPeerCallno, s->callno, 10, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_AUTHREQ, Elements(b)),
                         peer.Address()),
                  nullptr);
        EXPECT_EQ(iax_poll(0), nullptr) << "an answered AUTHREQ gives no event";
        return s;
    }

    static constexpr int kPeerCallno = 33;
};

TEST_F(IaxEncryptedCall, AuthrepGoesOutEncryptedAndOnlyEncryptedFramesAreTaken)
{
    OpensslOracle openssl;
    iax2_session* s = EncryptedCall();
    ASSERT_EQ(s->encrypted, 1);
    std::vector<Bytes> sent = peer.Drain();
    ASSERT_EQ(sent.size(), 1u) << "the AUTHREP, which acknowledges the AUTHREQ itself";
    const Bytes& wire = sent[0];
    EXPECT_EQ(Parse(wire).header.source_callno, s->callno) << "the call numbers travel in the clear";
    EXPECT_EQ((wire.size() - 4) % 16, 0u);

    PeerCipher cipher;
    Bytes deciphered = openssl.AesDecrypt(cipher.KeyHex(), Bytes(wire.begin() + 4, wire.end()));
    std::optional<Bytes> plain = cipher.Decrypt(wire);
    ASSERT_TRUE(plain.has_value());
    // Decrypting removes the prefix and nothing else, so the size difference is the prefix length.
    // It is also the offset in deciphered, which starts after the 4 clear bytes, where the frame's
    // hidden part begins.
    size_t prefix = wire.size() - plain->size();
    EXPECT_EQ(Bytes(deciphered.begin() + static_cast<long>(prefix), deciphered.end()),
              Bytes(plain->begin() + 4, plain->end()));
    Parsed authrep = Parse(*plain);
    ASSERT_TRUE(authrep.full);
    EXPECT_EQ(authrep.header.frame_type, IAX_FRAME_IAX);
    EXPECT_EQ(authrep.subclass, static_cast<uint32_t>(IAX_COMMAND_AUTHREP));
    ParsedElements ies(authrep.payload);
    EXPECT_EQ(Text(ies->md5_result), openssl.Md5Hex(std::string(kChallenge) + kSecret));

    // A HANGUP in the clear from someone who knows the call numbers is dropped.
    EXPECT_EQ(Inject(FullFrame(kPeerCallno, s->callno, 30, 1, 2, IAX_FRAME_IAX, IAX_COMMAND_HANGUP), peer.Address()),
              nullptr);
    EXPECT_EQ(iax_poll(0), nullptr);
    EXPECT_TRUE(iax_session_listed(s));
    EXPECT_TRUE(peer.Drain().empty()) << "not even acknowledged";

    // So is a 40-byte datagram, which is no whole number of blocks.
    Bytes odd(40, 0);
    odd[0] = static_cast<unsigned char>(0x80 | kPeerCallno);
    odd[3] = static_cast<unsigned char>(s->callno);
    EXPECT_EQ(Inject(odd, peer.Address()), nullptr);
    EXPECT_EQ(iax_poll(0), nullptr);

    // A bare ACK in the clear is taken: it acknowledges the AUTHREP.
    auto authrepRetries = [&] {
        for (iax2_sched_entry* e = iax_core()->sched_q; e; e = e->next)
            if (e->frame && e->frame->session == s && e->frame->subclass == IAX_COMMAND_AUTHREP)
                return e->frame->retries;
        return -100;
    };
    EXPECT_GT(authrepRetries(), 0);
    EXPECT_EQ(Inject(FullFrame(kPeerCallno, s->callno, 10, 1, 2, IAX_FRAME_IAX, IAX_COMMAND_ACK), peer.Address()),
              nullptr);
    EXPECT_EQ(authrepRetries(), -1);

    // Encrypted frames are taken: ringing, then a voice frame and its mini follower.
    EXPECT_EQ(Inject(cipher.Encrypt(FullFrame(kPeerCallno, s->callno, 40, 1, 2, IAX_FRAME_CONTROL,
                                              IAX_CONTROL_RINGING)),
                     peer.Address()),
              nullptr);
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_RINGING);
    iax_release_event(e);
    // A mini frame carries neither format nor sequence number, so this full voice frame has to
    // come before it.
    EXPECT_EQ(Inject(cipher.Encrypt(FullFrame(kPeerCallno, s->callno, 60, 2, 2, IAX_FRAME_VOICE, 2, Bytes(33, 9))),
                     peer.Address()),
              nullptr);
    e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_VOICE);
    EXPECT_EQ(e->datalen, 33);
    iax_release_event(e);
    EXPECT_EQ(Inject(cipher.Encrypt(MiniFrame(kPeerCallno, 80, Bytes(33, 8))), peer.Address()), nullptr);
    e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_VOICE);
    EXPECT_EQ(e->ts, 80u);
    EXPECT_EQ(Bytes(e->data, e->data + e->datalen), Bytes(33, 8));
    iax_release_event(e);
    // A mini frame in the clear is not.
    EXPECT_EQ(Inject(MiniFrame(kPeerCallno, 100, Bytes(33, 7)), peer.Address()), nullptr);
    EXPECT_EQ(iax_poll(0), nullptr);

    // Our own frames leave encrypted, mini voice frames and ACKs included.
    peer.Drain();
    const Bytes audio(33, 0x5a);
    AdvanceMs(20);
    ASSERT_GT(iax_tx_voice(s, 2, audio.data(), 33, 160), 0);
    AdvanceMs(20);
    ASSERT_GT(iax_tx_voice(s, 2, audio.data(), 33, 160), 0);
    std::vector<Bytes> ours = peer.Drain();
    ASSERT_EQ(ours.size(), 2u);
    for (const Bytes& d : ours) {
        std::optional<Bytes> p = cipher.Decrypt(d);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(Bytes(p->end() - 33, p->end()), audio);
    }
    // 45 - 4 = 41 hidden bytes need P = 7 to reach 48, for 68 bytes in all. The mini frame has 37
    // - 2 = 35, so P = 13 and 66 bytes.
    EXPECT_EQ(ours[0].size(), 12u + 33u + 16u + 7u) << "a full voice frame";
    EXPECT_EQ(ours[1].size(), 4u + 33u + 16u + 13u) << "a mini voice frame";

    // An encrypted HANGUP ends the call.
    EXPECT_EQ(Inject(cipher.Encrypt(FullFrame(kPeerCallno, s->callno, 120, 3, 3, IAX_FRAME_IAX, IAX_COMMAND_HANGUP)),
                     peer.Address()),
              nullptr);
    e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_HANGUP);
    iax_release_event(e);
}

TEST_F(IaxEncryptedCall, ASessionMarkedEncryptedWithoutKeysSendsNothingInTheClear)
{
    iax2_session* s = iax_session_create();
    s->peer_addr = peer.Address();
    s->peer_callno = 9;
    iax_encryption_on(s);
    const Bytes audio(33, 1);
    EXPECT_EQ(iax_tx_ping(s), -1);
    AdvanceMs(20);
    EXPECT_EQ(iax_tx_voice(s, 2, audio.data(), 33, 160), -1);
    EXPECT_TRUE(peer.Drain().empty());
    EXPECT_EQ(s->oseqno, 0) << "a frame never sent takes no sequence number";
    // The same session sends once the mark is gone, which shows that the mark without keys was
    // what held the frames back, not the address or call number.
    iax_encryption_off(s);
    EXPECT_GT(iax_tx_ping(s), 0);
    EXPECT_EQ(peer.Drain().size(), 1u);
}

// A retry must reuse the stored bytes. Enciphering the frame again would take its prefix from a
// carry block that has moved on, and the datagram would differ.
TEST_F(IaxEncryptedCall, RetriesSendTheSameEncryptedBytes)
{
    iax2_session* s = EncryptedCall();
    // A missing datagram becomes an empty one, so the assertion below reports it.
    Bytes first = peer.Receive().value_or(Bytes{});
    ASSERT_FALSE(first.empty());
    // Moves the test clock past the retry time; the poll that follows then sends the AUTHREP
    // again.
    AdvanceMs(4000);
    iax_release_event(iax_poll(0));
    Bytes again = peer.Receive().value_or(Bytes{});
    ASSERT_EQ(again.size(), first.size());
    // Byte 2 lies in the 4 clear bytes, so the bit can be set without touching the enciphered
    // part.
    EXPECT_EQ(again[2], first[2] | 0x80) << "only the retransmission bit differs";
    again[2] = first[2];
    EXPECT_EQ(again, first);
    EXPECT_TRUE(iax_session_listed(s));
}

}  // namespace
