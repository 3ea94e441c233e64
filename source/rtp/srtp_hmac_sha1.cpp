// HMAC-SHA1 for SRTP and SRTCP authentication, on OpenSSL.
#include "rtp/srtp_hmac_sha1.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <new>

namespace VlmMedia {

namespace {

constexpr int kDigestBytes = 20;

// Fetched once, like the digest name it is keyed with.
EVP_MAC* Hmac()
{
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

srtp_err_status_t Alloc(srtp_auth_pointer_t* auth, int keyLength, int tagLength)
{
    if (keyLength < 0 || tagLength < 0 || tagLength > kDigestBytes || !Hmac())
        return srtp_err_status_bad_param;
    auto* made = new (std::nothrow) srtp_auth_t;
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(Hmac());
    if (!made || !context) {
        EVP_MAC_CTX_free(context);
        delete made;
        return srtp_err_status_alloc_fail;
    }
    made->type = &SrtpHmacSha1::Type();
    made->state = context;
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
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(auth->state));  // cleanses the key
    delete auth;
    return srtp_err_status_ok;
}

srtp_err_status_t Init(void* state, const uint8_t* key, int keyLength)
{
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(static_cast<EVP_MAC_CTX*>(state), key, static_cast<size_t>(keyLength), params) != 1)
        return srtp_err_status_init_fail;
    return srtp_err_status_ok;
}

// Starts a new message under the key the context keeps.
srtp_err_status_t Start(void* state)
{
    if (EVP_MAC_init(static_cast<EVP_MAC_CTX*>(state), nullptr, 0, nullptr) != 1)
        return srtp_err_status_auth_fail;
    return srtp_err_status_ok;
}

srtp_err_status_t Update(void* state, const uint8_t* buffer, int length)
{
    if (length < 0)
        return srtp_err_status_bad_param;
    if (EVP_MAC_update(static_cast<EVP_MAC_CTX*>(state), buffer, static_cast<size_t>(length)) != 1)
        return srtp_err_status_auth_fail;
    return srtp_err_status_ok;
}

// Takes in the message's last bytes and writes the leading `tagLength` bytes of its HMAC.
srtp_err_status_t Compute(void* state, const uint8_t* buffer, int length, int tagLength, uint8_t* tag)
{
    if (tagLength < 0 || tagLength > kDigestBytes)
        return srtp_err_status_bad_param;
    if (srtp_err_status_t status = Update(state, buffer, length); status != srtp_err_status_ok)
        return status;
    unsigned char digest[kDigestBytes];
    size_t written = 0;
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX*>(state), digest, &written, sizeof digest) != 1 ||
        written != sizeof digest)
        return srtp_err_status_auth_fail;
    std::memcpy(tag, digest, static_cast<size_t>(tagLength));
    OPENSSL_cleanse(digest, sizeof digest);
    return srtp_err_status_ok;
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
