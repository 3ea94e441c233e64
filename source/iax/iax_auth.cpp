// IAX2 authentication: method choice, MD5 and RSA proofs, the answer to a call's AUTHREQ.
#include "iax/iax_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "iax/iax_base64.h"
#include "iax/iax_crypt.h"
#include "iax/iax_event.h"
#include "iax/iax_protocol.h"
#include "iax/iax_send.h"
#include "iax/iax_session.h"

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

bool Given(const char* text)
{
    return text && *text;
}

const EVP_PKEY* UsableKey(const iax2_rsa_key* key, int kind)
{
    if (!key || key->kind != kind || !key->key)
        return nullptr;
    if (EVP_PKEY_get_base_id(key->key) != EVP_PKEY_RSA || EVP_PKEY_get_size(key->key) !=
                                                              static_cast<int>(IAX_RSA_SIGNATURE_LEN))
        return nullptr;
    return key->key;
}

}  // namespace

const char* iax_auth_method_name(int method)
{
    switch (method) {
    case IAX_AUTH_PLAINTEXT: return "plaintext";
    case IAX_AUTH_MD5: return "MD5";
    case IAX_AUTH_RSA: return "RSA";
    default: return "none";
    }
}

void iax_allow_plaintext(iax2_session* s, int flag)
{
    if (s)
        s->plaintext_allowed = flag ? 1 : 0;
}

void iax_session_set_key(iax2_session* s, const iax2_rsa_key* key)
{
    if (s && key)
        s->rsa_key = *key;
}

int iax_auth_choose(const iax2_session* s, const char* secret, const char* challenge, int methods)
{
    // MD5 first: every server that offers it can check it, and it needs no
    // key on our side. RSA and plaintext follow only when MD5 is not offered.
    if ((methods & IAX_AUTH_MD5) && challenge)
        return IAX_AUTH_MD5;
    if ((methods & IAX_AUTH_RSA) && challenge && UsableKey(&s->rsa_key, IAX_RSA_KEY_PRIVATE))
        return IAX_AUTH_RSA;
    if ((methods & IAX_AUTH_PLAINTEXT) && s->plaintext_allowed && Given(secret))
        return IAX_AUTH_PLAINTEXT;
    return 0;
}

int iax_auth_append_proof(const iax2_session* s, iax2_ie_buffer* ies, int method, const char* secret,
                          const char* challenge)
{
    switch (method) {
    case IAX_AUTH_PLAINTEXT:
        if (!s->plaintext_allowed || !Given(secret))
            return -1;
        return iax_ie_put_text(ies, IAX_IE_PASSWORD, secret) == 0 ? 0 : -1;
    case IAX_AUTH_MD5: {
        if (!challenge)
            return -1;
        char result[IAX_MD5_TEXT_LEN + 1];
        iax_md5_result(result, challenge, secret);
        return iax_ie_put_text(ies, IAX_IE_MD5_RESULT, result) == 0 ? 0 : -1;
    }
    case IAX_AUTH_RSA: {
        if (!challenge)
            return -1;
        char result[IAX_RSA_TEXT_ROOM];
        if (iax_rsa_sign_text(&s->rsa_key, challenge, result) != 0)
            return -1;
        return iax_ie_put_text(ies, IAX_IE_RSA_RESULT, result) == 0 ? 0 : -1;
    }
    default:
        return -1;
    }
}

void iax_md5_digest(unsigned char out[IAX_MD5_KEY_LEN], const char* challenge, const char* secret)
{
    DigestContext ctx(EVP_MD_CTX_new());
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        (challenge && EVP_DigestUpdate(ctx.get(), challenge, std::strlen(challenge)) != 1) ||
        (secret && EVP_DigestUpdate(ctx.get(), secret, std::strlen(secret)) != 1) ||
        EVP_DigestFinal_ex(ctx.get(), out, &length) != 1 || length != IAX_MD5_KEY_LEN)
        std::memset(out, 0, IAX_MD5_KEY_LEN);
}

void iax_md5_result(char out[IAX_MD5_TEXT_LEN + 1], const char* challenge, const char* secret)
{
    static const char kHex[] = "0123456789abcdef";
    unsigned char digest[IAX_MD5_KEY_LEN];
    iax_md5_digest(digest, challenge, secret);
    for (size_t i = 0; i < IAX_MD5_KEY_LEN; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    out[IAX_MD5_TEXT_LEN] = '\0';
}

int iax_rsa_sign(const iax2_rsa_key* key, const char* text, unsigned char signature[IAX_RSA_SIGNATURE_LEN])
{
    const EVP_PKEY* pkey = UsableKey(key, IAX_RSA_KEY_PRIVATE);
    if (!pkey || !text)
        return -1;
    DigestContext ctx(EVP_MD_CTX_new());
    size_t length = IAX_RSA_SIGNATURE_LEN;
    // PKCS #1 v1.5 is the RSA default padding; peers verify exactly that.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, const_cast<EVP_PKEY*>(pkey)) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(text),
                       std::strlen(text)) != 1 ||
        length != IAX_RSA_SIGNATURE_LEN)
        return -1;
    return 0;
}

int iax_rsa_sign_text(const iax2_rsa_key* key, const char* text, char* out)
{
    unsigned char signature[IAX_RSA_SIGNATURE_LEN];
    if (!out || iax_rsa_sign(key, text, signature) != 0)
        return -1;
    iax_base64_encode(out, signature, sizeof signature, IAX_RSA_TEXT_ROOM);
    return 0;
}

int iax_rsa_verify_text(const iax2_rsa_key* key, const char* text, const char* signature_text)
{
    const EVP_PKEY* pkey = UsableKey(key, IAX_RSA_KEY_PUBLIC);
    if (!pkey || !text || !signature_text)
        return -1;
    unsigned char signature[IAX_RSA_SIGNATURE_LEN];
    if (iax_base64_decode(signature, signature_text, sizeof signature) != static_cast<int>(sizeof signature))
        return -1;
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, const_cast<EVP_PKEY*>(pkey)) != 1)
        return -1;
    return EVP_DigestVerify(ctx.get(), signature, sizeof signature, reinterpret_cast<const unsigned char*>(text),
                            std::strlen(text)) == 1
               ? 0
               : -1;
}

int iax_make_challenge(char out[IAX_CHALLENGE_ROOM])
{
    // From the system's random source: a challenge anyone could predict
    // would let a recorded answer be replayed.
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        return -1;
    std::snprintf(out, IAX_CHALLENGE_ROOM, "%" PRIu32, value);
    return 0;
}

int iax_append_challenge(iax2_session* s, iax2_ie_buffer* ies, int methods)
{
    // A challenge for every method that needs one, RSA included: an offer
    // without one could never be answered.
    if (!(methods & (IAX_AUTH_MD5 | IAX_AUTH_RSA)))
        return 0;
    if (iax_make_challenge(s->challenge_text) != 0)
        return -1;
    iax_ie_put_text(ies, IAX_IE_CHALLENGE, s->challenge_text);
    return 0;
}

int iax_call_auth_reply(iax2_session* s, const char* secret, const char* challenge, int methods)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    int method = iax_auth_choose(s, secret, challenge, methods);
    if (method == 0 || iax_auth_append_proof(s, &ies, method, secret, challenge) != 0) {
        KQ_DEBUG("iax_call_auth_reply: cannot answer methods " << methods << " on call " << s->callno);
        return -1;
    }
    KQ_DEBUG("iax_call_auth_reply: answering call " << s->callno << " by " << iax_auth_method_name(method));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_AUTHREP, 0, ies.data, ies.used, -1);
}

iax_disposition iax_receive_authreq(iax2_session* s, iax2_event* event)
{
    const iax2_ies& ies = event->ies;
    s->auth_methods = static_cast<int>(ies.authmethods);
    if (ies.encryption != 0 && ies.challenge) {
        unsigned char key[IAX_MD5_KEY_LEN];
        iax_md5_digest(key, ies.challenge, s->secret);
        if (iax_enable_encryption(s, key, key, static_cast<int>(IAX_MD5_KEY_LEN * 8)) != 0)
            KQ_WARNING("iax_poll: cannot switch call " << s->callno << " to encrypted frames");
        OPENSSL_cleanse(key, sizeof key);
    }
    if (s->username[0] && ies.username && std::strcmp(ies.username, s->username) == 0 && s->secret[0]) {
        iax_call_auth_reply(s, s->secret, ies.challenge, static_cast<int>(ies.authmethods));
        return IAX_FRAME_DROPPED;
    }
    event->type = IAX_EV_AUTHREQ;
    return IAX_FRAME_QUEUED;
}

int iax_tx_authreq(iax2_session* s, const char* username, int methods, int encryption)
{
    return iax_tx_auth_challenge(s, IAX_COMMAND_AUTHREQ, username, methods, encryption);
}

int iax_tx_auth_challenge(iax2_session* s, uint32_t command, const char* username, int methods, int encryption)
{
    if (!s || methods == 0)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u16(&ies, IAX_IE_AUTHMETHODS, static_cast<uint16_t>(methods));
    if (iax_append_challenge(s, &ies, methods) != 0)
        return -1;
    if (encryption != 0)
        iax_ie_put_u16(&ies, IAX_IE_ENCRYPTION, static_cast<uint16_t>(encryption));
    if (!Given(username))
        return -1;
    iax_ie_put_text(&ies, IAX_IE_USERNAME, username);
    return iax_send_reliable(s, IAX_FRAME_IAX, command, 0, ies.data, ies.used, -1);
}
