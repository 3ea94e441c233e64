// The RTP layer's own SRTP cipher and authentication, on OpenSSL: libsrtp2's
// self-tests, the keystream and HMAC across calls, and packets byte for byte
// the same as libsrtp2's own transforms make.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "rtp/srtp_aes_counter.h"
#include "rtp/srtp_hmac_sha1.h"
#include "rtp/srtp_library.h"

using namespace VlmMedia;

namespace {

// RFC 3711 appendix B.2: key, salt, and the first two keystream blocks at IV 0.
const std::array<uint8_t, 30> kKeyAndSalt = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd,
};
const std::array<uint8_t, 32> kKeystream = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab,
};

TEST(SrtpTransforms, PassLibsrtpsSelfTests)
{
    EXPECT_EQ(srtp_cipher_type_self_test(&SrtpAesCounter::Type()), srtp_err_status_ok);
    EXPECT_EQ(srtp_auth_type_self_test(&SrtpHmacSha1::Type()), srtp_err_status_ok);
}

TEST(SrtpTransforms, TheCipherTakesOnlyAnAes128KeyWithItsSalt)
{
    for (int keyLength : {16, 29, 31, 46}) {
        srtp_cipher_t* cipher = nullptr;
        EXPECT_EQ(srtp_cipher_type_alloc(&SrtpAesCounter::Type(), &cipher, keyLength, 0), srtp_err_status_bad_param)
            << keyLength;
        EXPECT_EQ(cipher, nullptr);
    }
}

// The keystream after `iv`, as the cipher encrypts zeros cut into `pieces`
// one call each; empty when a call fails.
std::vector<uint8_t> CutKeystream(srtp_cipher_t* cipher, std::array<uint8_t, 16> iv,
                                  const std::vector<uint32_t>& pieces)
{
    if (srtp_cipher_set_iv(cipher, iv.data(), srtp_direction_encrypt) != srtp_err_status_ok)
        return {};
    std::vector<uint8_t> buffer(std::accumulate(pieces.begin(), pieces.end(), size_t{0}));
    size_t at = 0;
    for (uint32_t piece : pieces) {
        uint32_t length = piece;
        if (srtp_cipher_encrypt(cipher, buffer.data() + at, &length) != srtp_err_status_ok)
            return {};
        at += piece;
    }
    return buffer;
}

// However the buffer is cut, the keystream runs on from where the last call
// ended, and a new IV starts it again.
TEST(SrtpTransforms, TheKeystreamRunsOnAcrossCallsUntilTheNextIv)
{
    srtp_cipher_t* cipher = nullptr;
    ASSERT_EQ(srtp_cipher_type_alloc(&SrtpAesCounter::Type(), &cipher, 30, 0), srtp_err_status_ok);
    ASSERT_EQ(srtp_cipher_init(cipher, kKeyAndSalt.data()), srtp_err_status_ok);
    const std::vector<std::vector<uint32_t>> cuts = {{32}, {1, 31}, {15, 2, 15}, {16, 16}, {0, 7, 0, 25}};
    const std::vector<uint8_t> expected(kKeystream.begin(), kKeystream.end());
    for (const auto& pieces : cuts)
        EXPECT_EQ(CutKeystream(cipher, {}, pieces), expected) << "cut into " << pieces.size() << " pieces";
    // Decrypting is the same XOR.
    std::array<uint8_t, 16> iv{};
    ASSERT_EQ(srtp_cipher_set_iv(cipher, iv.data(), srtp_direction_decrypt), srtp_err_status_ok);
    std::array<uint8_t, 32> buffer = kKeystream;
    uint32_t length = buffer.size();
    ASSERT_EQ(srtp_cipher_decrypt(cipher, buffer.data(), &length), srtp_err_status_ok);
    EXPECT_EQ(buffer, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(srtp_cipher_dealloc(cipher), srtp_err_status_ok);
}

// Every message starts from the key again, however it is fed in: RFC 2202
// test cases 2 (a short key) and 6 (a key longer than SHA-1's block, hashed
// first), tags cut to SRTP's 80 bits.
TEST(SrtpTransforms, TheHmacStartsEveryMessageFromItsKey)
{
    struct Case {
        std::string key;
        std::string message;
        std::array<uint8_t, 10> tag;
    };
    const Case cases[] = {
        {"Jefe", "what do ya want for nothing?", {0xef, 0xfc, 0xdf, 0x6a, 0xe5, 0xeb, 0x2f, 0xa2, 0xd2, 0x74}},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         {0xaa, 0x4a, 0xe5, 0xe1, 0x52, 0x72, 0xd0, 0x0e, 0x95, 0x70}},
    };
    const srtp_auth_type_t& type = SrtpHmacSha1::Type();
    for (const Case& c : cases) {
        srtp_auth_t* auth = nullptr;
        ASSERT_EQ(type.alloc(&auth, static_cast<int>(c.key.size()), 10), srtp_err_status_ok);
        ASSERT_EQ(srtp_auth_init(auth, reinterpret_cast<const uint8_t*>(c.key.data())), srtp_err_status_ok);
        EXPECT_EQ(srtp_auth_get_tag_length(auth), 10);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
        const int size = static_cast<int>(c.message.size());
        for (int split : {0, 4, 13, size}) {
            ASSERT_EQ(srtp_auth_start(auth), srtp_err_status_ok);
            ASSERT_EQ(srtp_auth_update(auth, bytes, split), srtp_err_status_ok);
            std::array<uint8_t, 10> tag{};
            ASSERT_EQ(srtp_auth_compute(auth, bytes + split, size - split, tag.data()), srtp_err_status_ok);
            EXPECT_EQ(tag, c.tag) << c.message << ", split at " << split;
        }
        EXPECT_EQ(srtp_auth_dealloc(auth), srtp_err_status_ok);
    }
}

// Long buffers, cut anywhere, and counters that carry past their last bytes
// or wrap around: the keystream must be OpenSSL's own AES-128 counter mode
// from the counter block salt XOR IV.
TEST(SrtpTransforms, TheKeystreamIsOpenSslsCounterModeAtAnyLengthAndCounter)
{
    const std::vector<std::vector<uint32_t>> cuts = {{5000}, {1, 600, 4399}, {511, 1, 4488}, {16, 4984}};
    std::array<std::array<uint8_t, 16>, 3> ivs{};
    ivs[1][13] = 0xff, ivs[1][14] = 0xff, ivs[1][15] = 0xf0;  // carries into the salt's bytes
    ivs[2].fill(0xff);                                          // carries on to every byte
    srtp_cipher_t* cipher = nullptr;
    ASSERT_EQ(srtp_cipher_type_alloc(&SrtpAesCounter::Type(), &cipher, 30, 0), srtp_err_status_ok);
    ASSERT_EQ(srtp_cipher_init(cipher, kKeyAndSalt.data()), srtp_err_status_ok);
    for (const auto& iv : ivs) {
        std::array<uint8_t, 16> counter{};
        for (size_t i = 0; i < counter.size(); ++i)
            counter[i] = (i < 14 ? kKeyAndSalt[16 + i] : 0) ^ iv[i];
        std::vector<uint8_t> expected(5000);
        EVP_CIPHER_CTX* reference = EVP_CIPHER_CTX_new();
        int written = 0;
        ASSERT_EQ(EVP_EncryptInit_ex2(reference, EVP_aes_128_ctr(), kKeyAndSalt.data(), counter.data(), nullptr), 1);
        ASSERT_EQ(EVP_EncryptUpdate(reference, expected.data(), &written, expected.data(), 5000), 1);
        EVP_CIPHER_CTX_free(reference);
        for (const auto& pieces : cuts)
            EXPECT_EQ(CutKeystream(cipher, iv, pieces), expected)
                << "IV ending " << int(iv[15]) << ", cut into " << pieces.size() << " pieces";
    }
    EXPECT_EQ(srtp_cipher_dealloc(cipher), srtp_err_status_ok);
}

// Around the block size the key is padded, hashed first or taken as it is,
// and a message may end anywhere in a block: every pair must give OpenSSL's
// own one-shot HMAC.
TEST(SrtpTransforms, TheHmacIsOpenSslsAtEveryKeyAndMessageLength)
{
    const srtp_auth_type_t& type = SrtpHmacSha1::Type();
    for (int keyLength : {0, 1, 20, 63, 64, 65, 200}) {
        std::vector<uint8_t> key(static_cast<size_t>(keyLength) + 1);  // never empty: no null key for OpenSSL
        std::iota(key.begin(), key.end(), static_cast<uint8_t>(keyLength));
        srtp_auth_t* auth = nullptr;
        ASSERT_EQ(type.alloc(&auth, keyLength, 20), srtp_err_status_ok);
        ASSERT_EQ(srtp_auth_init(auth, key.data()), srtp_err_status_ok);
        for (int messageLength : {0, 1, 55, 56, 63, 64, 65, 172, 1000}) {
            std::vector<uint8_t> message(static_cast<size_t>(messageLength));
            std::iota(message.begin(), message.end(), static_cast<uint8_t>(messageLength * 7));
            std::array<uint8_t, 20> expected{};
            unsigned int expectedLength = 0;
            ASSERT_NE(HMAC(EVP_sha1(), key.data(), keyLength, message.data(), message.size(), expected.data(),
                           &expectedLength),
                      nullptr);
            ASSERT_EQ(srtp_auth_start(auth), srtp_err_status_ok);
            std::array<uint8_t, 20> tag{};
            ASSERT_EQ(srtp_auth_compute(auth, message.data(), messageLength, tag.data()), srtp_err_status_ok);
            EXPECT_EQ(tag, expected) << "key of " << keyLength << " bytes, message of " << messageLength;
        }
        EXPECT_EQ(srtp_auth_dealloc(auth), srtp_err_status_ok);
    }
}

srtp_t Context(srtp_ssrc_type_t direction, std::array<uint8_t, 30>& key, int tagLength)
{
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    policy.ssrc.type = direction;
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    policy.rtp.auth_tag_len = tagLength;
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.key = key.data();
    srtp_t context = nullptr;
    return srtp_create(&context, &policy) == srtp_err_status_ok ? context : nullptr;
}

struct Packet {
    bool rtcp;
    std::vector<uint8_t> bytes;
};

// A few RTP frames (sequence numbers crossing a roll-over) and receiver reports.
std::vector<Packet> Plaintexts()
{
    std::vector<Packet> packets;
    for (uint16_t sequence : {1, 2, 0xFFFF, 0, 1}) {
        std::vector<uint8_t> rtp(12 + 160);
        rtp[0] = 0x80;
        rtp[2] = static_cast<uint8_t>(sequence >> 8);
        rtp[3] = static_cast<uint8_t>(sequence);
        rtp[7] = 160;
        rtp[8] = 0x12, rtp[9] = 0x34, rtp[10] = 0x56, rtp[11] = 0x78;
        std::iota(rtp.begin() + 12, rtp.end(), static_cast<uint8_t>(sequence));
        packets.push_back({false, rtp});
    }
    for (int report = 0; report < 2; ++report) {
        std::vector<uint8_t> rtcp(8 + 24, static_cast<uint8_t>(report + 1));
        rtcp[0] = 0x81, rtcp[1] = 201, rtcp[2] = 0, rtcp[3] = 7;
        rtcp[4] = 0x12, rtcp[5] = 0x34, rtcp[6] = 0x56, rtcp[7] = 0x78;
        packets.push_back({true, rtcp});
    }
    return packets;
}

// What one sender's context makes of the plaintexts, in order.
std::vector<std::vector<uint8_t>> Protect(srtp_t sender, const std::vector<Packet>& packets)
{
    std::vector<std::vector<uint8_t>> out;
    for (const Packet& packet : packets) {
        std::vector<uint8_t> bytes = packet.bytes;
        bytes.resize(bytes.size() + SRTP_MAX_TRAILER_LEN + 4);
        int length = static_cast<int>(packet.bytes.size());
        const srtp_err_status_t status =
            packet.rtcp ? srtp_protect_rtcp(sender, bytes.data(), &length) : srtp_protect(sender, bytes.data(), &length);
        bytes.resize(status == srtp_err_status_ok ? static_cast<size_t>(length) : 0);
        out.push_back(bytes);
    }
    return out;
}

// In a fresh process: libsrtp2's own transforms protect the packets, then
// ours do; every byte must agree, and ours must take in libsrtp2's and turn
// away a forged one. The exit code tells which step failed.
int SameBytesAsLibsrtpsOwn()
{
    if (srtp_init() != srtp_err_status_ok)
        return 10;
    std::array<uint8_t, 30> key{};
    std::iota(key.begin(), key.end(), uint8_t{7});
    const std::vector<Packet> packets = Plaintexts();
    const std::array<int, 2> tagLengths = {10, 4};
    std::array<std::vector<std::vector<uint8_t>>, 2> expected;
    for (size_t t = 0; t < tagLengths.size(); ++t) {
        srtp_t theirs = Context(ssrc_any_outbound, key, tagLengths[t]);
        if (!theirs)
            return 11;
        expected[t] = Protect(theirs, packets);
        srtp_dealloc(theirs);
    }
    if (!SrtpLibrary::UseOwnTransforms())
        return 12;
    for (size_t t = 0; t < tagLengths.size(); ++t) {
        srtp_t ours = Context(ssrc_any_outbound, key, tagLengths[t]);
        if (!ours)
            return 13;
        const auto made = Protect(ours, packets);
        srtp_dealloc(ours);
        for (size_t i = 0; i < packets.size(); ++i)
            if (made[i].empty() || made[i] != expected[t][i])
                return 20 + static_cast<int>(i);
        srtp_t receiver = Context(ssrc_any_inbound, key, tagLengths[t]);
        if (!receiver)
            return 14;
        for (size_t i = 0; i < packets.size(); ++i) {
            std::vector<uint8_t> bytes = expected[t][i];
            int length = static_cast<int>(bytes.size());
            const srtp_err_status_t status = packets[i].rtcp ? srtp_unprotect_rtcp(receiver, bytes.data(), &length)
                                                             : srtp_unprotect(receiver, bytes.data(), &length);
            bytes.resize(static_cast<size_t>(length));
            if (status != srtp_err_status_ok || bytes != packets[i].bytes)
                return 40 + static_cast<int>(i);
        }
        // A packet not yet seen with one bit of its payload changed fails its tag.
        Packet later = packets[1];
        later.bytes[3] = 9;
        srtp_t forger = Context(ssrc_any_outbound, key, tagLengths[t]);
        std::vector<uint8_t> forged = Protect(forger, {later})[0];
        srtp_dealloc(forger);
        forged[20] ^= 1;
        int length = static_cast<int>(forged.size());
        if (forged.empty() || srtp_unprotect(receiver, forged.data(), &length) != srtp_err_status_auth_fail)
            return 60;
        srtp_dealloc(receiver);
    }
    return 0;
}

// Once a call's streams are keyed, protecting and checking its packets
// takes nothing from the heap: 50 frames each way, RTP and RTCP.
TEST(SrtpTransforms, PacketsOnceKeyedTakeNothingFromTheHeap)
{
    if (!HeapCounter::Available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    SrtpLibrary::Start();
    std::array<uint8_t, 30> key{};
    std::iota(key.begin(), key.end(), uint8_t{3});
    srtp_t sender = Context(ssrc_any_outbound, key, 10);
    srtp_t receiver = Context(ssrc_any_inbound, key, 10);
    ASSERT_TRUE(sender && receiver);
    std::vector<Packet> packets = Plaintexts();
    std::array<uint8_t, 2048> buffer{};
    auto roundTrip = [&](const Packet& packet) {
        std::copy(packet.bytes.begin(), packet.bytes.end(), buffer.begin());
        int length = static_cast<int>(packet.bytes.size());
        const bool sent = packet.rtcp ? srtp_protect_rtcp(sender, buffer.data(), &length) == srtp_err_status_ok
                                      : srtp_protect(sender, buffer.data(), &length) == srtp_err_status_ok;
        const bool taken = packet.rtcp ? srtp_unprotect_rtcp(receiver, buffer.data(), &length) == srtp_err_status_ok
                                       : srtp_unprotect(receiver, buffer.data(), &length) == srtp_err_status_ok;
        return sent && taken && std::equal(packet.bytes.begin(), packet.bytes.end(), buffer.begin());
    };
    // The first packets make the streams of their SSRC from the templates.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(roundTrip(packets[static_cast<size_t>(i)]) && roundTrip(packets.back()));

    HeapCounter::CountThisThread();
    HeapCounter::Begin();
    int delivered = 0;
    for (uint16_t sequence = 3; sequence < 53; ++sequence) {
        packets[0].bytes[2] = static_cast<uint8_t>(sequence >> 8);
        packets[0].bytes[3] = static_cast<uint8_t>(sequence);
        delivered += roundTrip(packets[0]) ? 1 : 0;
        delivered += roundTrip(packets.back()) ? 1 : 0;
    }
    const uint64_t allocations = HeapCounter::End();
    EXPECT_EQ(delivered, 100);
    EXPECT_EQ(allocations, 0u);
    srtp_dealloc(sender);
    srtp_dealloc(receiver);
}

TEST(SrtpTransformsDeathTest, PacketsAreByteForByteThoseOfLibsrtpsOwnTransforms)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(SameBytesAsLibsrtpsOwn()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
