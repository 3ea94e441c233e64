// HMAC-SHA1 for SRTP and SRTCP authentication, on OpenSSL.
#include "rtp/srtp_hmac_sha1.h"

// The low-level SHA-1 calls are deprecated since OpenSSL 3.0 in favour of
// EVP, but restarting an EVP MAC copies its digest context, which allocates,
// on every packet. Here a packet's HMAC starts from two saved SHA-1 states.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>
#include <new>

namespace VlmMedia {

namespace {

constexpr int kDigestBytes = SHA_DIGEST_LENGTH;
constexpr int kBlockBytes = SHA_CBLOCK;

// The key enters HMAC only through the SHA-1 states after its padded
// block: (K xor ipad) for the inner hash, (K xor opad) for the outer one.
struct HmacState {
    SHA_CTX inner;
    SHA_CTX outer;
    SHA_CTX message;  // the inner hash of the message under way
};

srtp_err_status_t Alloc(srtp_auth_pointer_t* auth, int keyLength, int tagLength)
{
    if (keyLength < 0 || tagLength < 0 || tagLength > kDigestBytes)
        return srtp_err_status_bad_param;
    auto* made = new (std::nothrow) srtp_auth_t;
    auto* state = new (std::nothrow) HmacState;
    if (!made || !state) {
        delete state;
        delete made;
        return srtp_err_status_alloc_fail;
    }
    made->type = &SrtpHmacSha1::Type();
    made->state = state;
    made->out_len = tagLength;
    made->key_len = keyLength;
    made->prefix_len = 0;
    *auth = made;
    return srtp_err_status_ok;
}

srtp_err_status_t Dealloc(srtp_auth_pointer_t auth)
{
    if (!auth)
        return srtp_err_status_bad_param;
    auto* state = static_cast<HmacState*>(auth->state);
    if (state) {
        OPENSSL_cleanse(state, sizeof *state);
        delete state;
    }
    delete auth;
    return srtp_err_status_ok;
}

srtp_err_status_t Init(void* opaque, const uint8_t* key, int keyLength)
{
    if (keyLength < 0 || (keyLength > 0 && !key))
        return srtp_err_status_bad_param;
    auto* state = static_cast<HmacState*>(opaque);
    unsigned char block[kBlockBytes] = {};
    if (keyLength > kBlockBytes)  // RFC 2104: a longer key is hashed first
        SHA1(key, static_cast<size_t>(keyLength), block);
    else if (keyLength > 0)
        std::memcpy(block, key, static_cast<size_t>(keyLength));
    for (unsigned char& byte : block)
        byte ^= 0x36;
    const bool inner = SHA1_Init(&state->inner) == 1 && SHA1_Update(&state->inner, block, sizeof block) == 1;
    for (unsigned char& byte : block)
        byte ^= 0x36 ^ 0x5c;
    const bool outer = SHA1_Init(&state->outer) == 1 && SHA1_Update(&state->outer, block, sizeof block) == 1;
    OPENSSL_cleanse(block, sizeof block);
    state->message = state->inner;
    return inner && outer ? srtp_err_status_ok : srtp_err_status_init_fail;
}

// Starts a new message under the key the state keeps.
srtp_err_status_t Start(void* opaque)
{
    auto* state = static_cast<HmacState*>(opaque);
    state->message = state->inner;
    return srtp_err_status_ok;
}

srtp_err_status_t Update(void* opaque, const uint8_t* buffer, int length)
{
    if (length < 0 || (length > 0 && !buffer))
        return srtp_err_status_bad_param;
    auto* state = static_cast<HmacState*>(opaque);
    if (SHA1_Update(&state->message, buffer, static_cast<size_t>(length)) != 1)
        return srtp_err_status_auth_fail;
    return srtp_err_status_ok;
}

// Takes in the message's last bytes and writes the leading `tagLength` bytes of its HMAC.
srtp_err_status_t Compute(void* opaque, const uint8_t* buffer, int length, int tagLength, uint8_t* tag)
{
    if (tagLength < 0 || tagLength > kDigestBytes)
        return srtp_err_status_bad_param;
    if (srtp_err_status_t status = Update(opaque, buffer, length); status != srtp_err_status_ok)
        return status;
    auto* state = static_cast<HmacState*>(opaque);
    unsigned char digest[kDigestBytes];
    bool ok = SHA1_Final(digest, &state->message) == 1;
    state->message = state->outer;
    ok = ok && SHA1_Update(&state->message, digest, sizeof digest) == 1 && SHA1_Final(digest, &state->message) == 1;
    if (ok)
        std::memcpy(tag, digest, static_cast<size_t>(tagLength));
    OPENSSL_cleanse(digest, sizeof digest);
    state->message = state->inner;
    return ok ? srtp_err_status_ok : srtp_err_status_auth_fail;
}

// RFC 2202 section 3, test case 1.
const uint8_t kTestKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                              0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t kTestData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const uint8_t kTestTag[kDigestBytes] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                                        0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kTestCase = {
    sizeof kTestKey, kTestKey, sizeof kTestData, kTestData, sizeof kTestTag, kTestTag, nullptr,
};

const srtp_auth_type_t kType = {
    Alloc, Dealloc, Init, Compute, Update, Start, "HMAC-SHA1 (OpenSSL)", &kTestCase, SRTP_HMAC_SHA1,
};

}  // namespace

const srtp_auth_type_t& SrtpHmacSha1::Type()
{
    return kType;
}

}  // namespace VlmMedia
