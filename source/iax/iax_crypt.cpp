// IAX2 frame encryption and decryption.
#include "iax/iax_crypt.h"

#include <openssl/evp.h>

#include <cstring>

#include "iax/iax_protocol.h"
#include "iax/iax_session.h"

namespace {

constexpr int kKeyBits = 128;
constexpr unsigned char kZeroBlock[IAX_CRYPT_BLOCK] = {};
// The low four bits of the first block's last byte carry the padding count.
constexpr size_t kPaddingByte = IAX_CRYPT_BLOCK - 1;
constexpr size_t kCarryLen = 2 * IAX_CRYPT_BLOCK;

size_t ClearPart(const unsigned char* datagram)
{
    // A full frame keeps both call numbers readable, a mini frame its source.
    return (datagram[0] & 0x80) ? 4 : 2;
}

evp_cipher_ctx_st* NewContext(const unsigned char* key, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, kZeroBlock, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

int Cbc(unsigned char* out, const unsigned char* in, int length, evp_cipher_ctx_st* key)
{
    if (!key || length < 0 || length % static_cast<int>(IAX_CRYPT_BLOCK) != 0)
        return -1;
    // Every datagram chains from zeros again: the IV is reset, the key schedule kept.
    int written = 0;
    if (EVP_CipherInit_ex(key, nullptr, nullptr, nullptr, kZeroBlock, -1) != 1 ||
        EVP_CipherUpdate(key, out, &written, in, length) != 1 || written != length)
        return -1;
    return 0;
}

}  // namespace

int iax_enable_encryption(iax2_session* s, const unsigned char* encrypt_key, const unsigned char* decrypt_key,
                          int bits)
{
    if (!s || !encrypt_key || !decrypt_key || bits != kKeyBits)
        return -1;
    evp_cipher_ctx_st* enc = NewContext(encrypt_key, true);
    evp_cipher_ctx_st* dec = NewContext(decrypt_key, false);
    if (!enc || !dec) {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        return -1;
    }
    EVP_CIPHER_CTX_free(s->enc_key);
    EVP_CIPHER_CTX_free(s->dec_key);
    s->enc_key = enc;
    s->dec_key = dec;
    s->encrypted = 1;
    return 0;
}

void iax_encryption_on(iax2_session* s)
{
    if (s)
        s->encrypted = 1;
}

void iax_encryption_off(iax2_session* s)
{
    if (s)
        s->encrypted = 0;
}

int iax_cbc_encrypt(unsigned char* out, const unsigned char* in, int length, evp_cipher_ctx_st* key)
{
    return Cbc(out, in, length, key);
}

int iax_cbc_decrypt(unsigned char* out, const unsigned char* in, int length, evp_cipher_ctx_st* key)
{
    return Cbc(out, in, length, key);
}

int iax_encrypt_frame(unsigned char* datagram, unsigned char carry_block[32], int* length, evp_cipher_ctx_st* key)
{
    if (!datagram || !length || !key || *length < 2)
        return -1;
    size_t clear = ClearPart(datagram);
    size_t total = static_cast<size_t>(*length);
    if (total < clear)
        return -1;
    size_t rest = total - clear;
    size_t padding = (IAX_CRYPT_BLOCK - rest % IAX_CRYPT_BLOCK) % IAX_CRYPT_BLOCK;
    size_t prefix = IAX_CRYPT_BLOCK + padding;
    size_t plain = prefix + rest;

    // In place: the rest moves up behind the prefix, then the whole is enciphered.
    unsigned char* body = datagram + clear;
    std::memmove(body + prefix, body, rest);
    std::memcpy(body, carry_block, prefix);
    body[kPaddingByte] = static_cast<unsigned char>((body[kPaddingByte] & 0xf0) | padding);
    unsigned char nextCarry[kCarryLen];
    bool carry = plain >= kCarryLen;
    if (carry)
        std::memcpy(nextCarry, body + plain - kCarryLen, kCarryLen);
    if (Cbc(body, body, static_cast<int>(plain), key) != 0) {
        std::memmove(body, body + prefix, rest);
        return -1;
    }
    if (carry)
        std::memcpy(carry_block, nextCarry, kCarryLen);
    *length = static_cast<int>(clear + plain);
    return 0;
}

int iax_decrypt_frame(unsigned char* datagram, int* length, evp_cipher_ctx_st* key)
{
    if (!datagram || !length || !key || *length < 1)
        return -1;
    bool full = (datagram[0] & 0x80) != 0;
    size_t clear = ClearPart(datagram);
    size_t minimum = full ? IAX_CRYPT_MIN_FULL : IAX_CRYPT_MIN_MINI;
    size_t total = static_cast<size_t>(*length);
    if (total < minimum || (total - clear) % IAX_CRYPT_BLOCK != 0)
        return -1;
    unsigned char* body = datagram + clear;
    size_t enciphered = total - clear;
    if (Cbc(body, body, static_cast<int>(enciphered), key) != 0)
        return -1;
    size_t padding = body[kPaddingByte] & 0x0f;
    if (total < padding + minimum)
        return -1;
    size_t prefix = IAX_CRYPT_BLOCK + padding;
    std::memmove(body, body + prefix, enciphered - prefix);
    *length = static_cast<int>(total - prefix);
    return 0;
}

int iax_decrypt_datagram(iax2_session* s, unsigned char* datagram, int* length)
{
    if (!s || !s->encrypted)
        return -1;
    return iax_decrypt_frame(datagram, length, s->dec_key);
}
