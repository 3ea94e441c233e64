// AES-128 in counter mode for SRTP and SRTCP, on OpenSSL.
#include "rtp/srtp_aes_counter.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace VlmMedia {

namespace {

constexpr int kAesKeyBytes = 16;
constexpr int kSaltBytes = 14;
constexpr int kKeyWithSaltBytes = kAesKeyBytes + kSaltBytes;
constexpr int kBlockBytes = 16;
// The last two bytes of the counter count the blocks of one IV's keystream.
constexpr size_t kMaxStreamBytes = size_t{1} << 20;

// Keystream blocks made per pass of the block cipher.
constexpr size_t kBatchBlocks = 32;

// Fetched once: an implicit fetch on every keying would look the algorithm
// up in the provider tables each time.
const EVP_CIPHER* AesBlocks()
{
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return cipher;
}

// Counter mode made here from the block cipher: the keystream is the
// encryption of the counter blocks. Setting a new IV then only writes the
// first counter block; restarting OpenSSL's own counter mode per packet
// went through its whole cipher set-up each time.
struct CounterState {
    EVP_CIPHER_CTX* context = nullptr;  // AES-128 under the session key, block by block
    // The salt in the first 14 bytes; the last two, the block counter, stay zero.
    unsigned char salt[kBlockBytes] = {};
    // The first counter block of the current IV: salt XOR IV.
    unsigned char counter[kBlockBytes] = {};
    // Keystream used since the IV was set.
    size_t streamed = 0;
};

// The counter block `index` blocks after `first`, counted as one 128-bit
// big-endian number.
void CounterBlock(const unsigned char* first, size_t index, unsigned char* out)
{
    unsigned carry = 0;
    for (int i = kBlockBytes - 1; i >= 0; --i) {
        const unsigned sum = first[i] + static_cast<unsigned>(index & 0xff) + carry;
        out[i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
        index >>= 8;
    }
}

srtp_err_status_t Alloc(srtp_cipher_pointer_t* cipher, int keyLength, int /*tagLength*/)
{
    if (keyLength != kKeyWithSaltBytes || !AesBlocks())
        return srtp_err_status_bad_param;
    auto* state = new (std::nothrow) CounterState;
    auto* made = new (std::nothrow) srtp_cipher_t;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!state || !made || !context) {
        EVP_CIPHER_CTX_free(context);
        delete made;
        delete state;
        return srtp_err_status_alloc_fail;
    }
    state->context = context;
    made->type = &SrtpAesCounter::Type();
    made->state = state;
    made->key_len = keyLength;
    made->algorithm = SRTP_AES_ICM_128;
    *cipher = made;
    return srtp_err_status_ok;
}

srtp_err_status_t Dealloc(srtp_cipher_pointer_t cipher)
{
    if (!cipher)
        return srtp_err_status_bad_param;
    auto* state = static_cast<CounterState*>(cipher->state);
    if (state) {
        EVP_CIPHER_CTX_free(state->context);  // cleanses the key schedule
        OPENSSL_cleanse(state, sizeof *state);
        delete state;
    }
    delete cipher;
    return srtp_err_status_ok;
}

srtp_err_status_t Init(void* opaque, const uint8_t* key)
{
    auto* state = static_cast<CounterState*>(opaque);
    std::memcpy(state->salt, key + kAesKeyBytes, kSaltBytes);
    if (EVP_EncryptInit_ex2(state->context, AesBlocks(), key, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state->context, 0) != 1)
        return srtp_err_status_init_fail;
    std::memcpy(state->counter, state->salt, kBlockBytes);
    state->streamed = 0;
    return srtp_err_status_ok;
}

srtp_err_status_t SetIv(void* opaque, uint8_t* iv, srtp_cipher_direction_t /*direction*/)
{
    auto* state = static_cast<CounterState*>(opaque);
    for (int i = 0; i < kBlockBytes; ++i)
        state->counter[i] = state->salt[i] ^ iv[i];
    // A new IV starts the keystream afresh; the key schedule stays.
    state->streamed = 0;
    return srtp_err_status_ok;
}

// Encrypting and decrypting are the same: the buffer is XORed with the keystream.
srtp_err_status_t Crypt(void* opaque, uint8_t* buffer, unsigned int* length)
{
    auto* state = static_cast<CounterState*>(opaque);
    // The block counter must not wrap into the salt within one IV.
    if (*length > kMaxStreamBytes - state->streamed)
        return srtp_err_status_terminus;
    unsigned char counters[kBatchBlocks * kBlockBytes];
    unsigned char keystream[kBatchBlocks * kBlockBytes];
    size_t done = 0;
    size_t made = 0;  // keystream bytes to wipe
    srtp_err_status_t status = srtp_err_status_ok;
    while (done < *length) {
        // The blocks that cover the next bytes, from the one the last call stopped in.
        const size_t offset = state->streamed % kBlockBytes;
        const size_t blocks = std::min(kBatchBlocks, (offset + (*length - done) + kBlockBytes - 1) / kBlockBytes);
        const size_t firstBlock = state->streamed / kBlockBytes;
        for (size_t b = 0; b < blocks; ++b)
            CounterBlock(state->counter, firstBlock + b, counters + b * kBlockBytes);
        int written = 0;
        const int size = static_cast<int>(blocks * kBlockBytes);
        if (EVP_EncryptUpdate(state->context, keystream, &written, counters, size) != 1 || written != size) {
            status = srtp_err_status_cipher_fail;
            break;
        }
        made = std::max(made, blocks * kBlockBytes);
        const size_t take = std::min(blocks * kBlockBytes - offset, *length - done);
        for (size_t i = 0; i < take; ++i)
            buffer[done + i] ^= keystream[offset + i];
        done += take;
        state->streamed += take;
    }
    OPENSSL_cleanse(keystream, made);
    return status;
}

// RFC 3711 appendix B.2: the first two keystream blocks of the example key,
// salt and a zero IV, as the encryption of 32 zero bytes.
const uint8_t kTestKey[kKeyWithSaltBytes] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd,
};
uint8_t kTestIv[kBlockBytes] = {};
const uint8_t kTestPlaintext[32] = {};
const uint8_t kTestCiphertext[32] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab,
};
const srtp_cipher_test_case_t kTestCase = {
    kKeyWithSaltBytes, kTestKey, kTestIv,  sizeof kTestPlaintext, kTestPlaintext, sizeof kTestCiphertext,
    kTestCiphertext,   0,        nullptr, 0,                     nullptr,
};

const srtp_cipher_type_t kType = {
    Alloc, Dealloc, Init,
    nullptr,  // no associated data: not an AEAD cipher
    Crypt,   Crypt, SetIv,
    nullptr,  // no tag of its own: SRTP authenticates with HMAC-SHA1
    "AES-128 counter mode (OpenSSL)", &kTestCase, SRTP_AES_ICM_128,
};

}  // namespace

const srtp_cipher_type_t& SrtpAesCounter::Type()
{
    return kType;
}

}  // namespace VlmMedia
