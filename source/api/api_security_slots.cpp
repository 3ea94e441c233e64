// The engine table's crypto and regular-expression entries.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "core/engine_base64.h"
#include "core/log.h"
#include "core/regex_registry.h"

namespace {

// Read size of the digest-file loop.
constexpr size_t kDigestFileBlock = 16384;
// Longest RSA key the private-key entry accepts, in bytes (4096 bits).
constexpr int kMaxRsaKeyBytes = 512;
// AES block size.
constexpr size_t kAesBlock = 16;
// Longest text the AES entries take: they protect short texts such as passwords.
constexpr unsigned long kMaxAesInput = 16 * 1024 * 1024;

// The deleters from here to MdFree tie OpenSSL objects to unique_ptr, so the many early returns
// below release what was made so far.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// RC4 lives only in OpenSSL 3's legacy provider. The sealed skin packs use it,
// so one library context of our own carries the legacy and default providers,
// leaving the process-wide default context untouched. Loaded once, kept for the
// life of the process.
OSSL_LIB_CTX* EnvelopeContext()
{
    // C++ runs this initialiser once even when several threads arrive together. Both providers are
    // named, as loading one by hand switches off the automatic loading of the default provider,
    // which the RSA step of OpenEnvelope needs.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (ctx) {
            OSSL_PROVIDER_load(ctx, "default");
            OSSL_PROVIDER_load(ctx, "legacy");
        }
        return ctx;
    }();
    return context;
}

// An empty hook kept so every entry starts the same way; OpenSSL 3 needs no set-up.
void CryptoInitialize() {}

// Never prompts on a terminal: without a pass phrase an encrypted key simply does not load.
int PassPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userData)
{
    const char* pass = static_cast<const char*>(userData);
    if (!pass || size <= 0)
        return 0;
    size_t length = std::strlen(pass);
    // A pass phrase that does not fit is refused rather than shortened, as a shortened one would
    // be a different phrase. The result is the length alone; OpenSSL does not expect a terminator.
    if (length > static_cast<size_t>(size))
        return 0;
    std::memcpy(buffer, pass, length);
    return static_cast<int>(length);
}

std::unique_ptr<EVP_PKEY, PkeyFree> LoadPrivateKey(OSSL_LIB_CTX* context, const char* pem, uint32_t length,
                                                   const char* passPhrase)
{
    // The BIO reads the caller's memory in place, so `pem` has to stay valid until the key is
    // parsed. The length sets the end; no terminator is needed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, static_cast<int>(length)));
    if (!bio)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, PassPhraseCallback,
                                               const_cast<char*>(passPhrase), context, nullptr);
    // A failed load leaves entries in the thread's OpenSSL error queue. They are cleared so that a
    // later call does not find them, and callers see only the null key.
    ERR_clear_error();
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Index 0, 1 or 2 calls for a key of 16, 24 or 32 bytes, the sizes GenerateRandomKey makes for the
// same index. The null for other values is how the AES entries refuse an index.
const char* AesName(int sizeIndex)
{
    switch (sizeIndex) {
    case 0:
        return "AES-128-CBC";
    case 1:
        return "AES-192-CBC";
    case 2:
        return "AES-256-CBC";
    default:
        return nullptr;
    }
}

const char* DigestName(int algorithm)
{
    switch (algorithm) {
    case 0:
        return "MD5";
    case 1:
        return "SHA1";
    case 2:
        return "RIPEMD160";
    case 3:
        return "SHA256";
    default:
        return nullptr;
    }
}

// OpenSSL's base64 filter output: 64 characters a line, a line break after the last.
std::string EncodeBase64Lines(const unsigned char* data, size_t length)
{
    std::string text;
    // Four characters for every three bytes begun: 50 bytes give 4 * 17 = 68 characters. The extra
    // byte below takes the terminator EVP_EncodeBlock writes. The 68 come out as lines of 64 and
    // 4, 70 characters with the line breaks; no bytes give an empty text.
    size_t encodedLength = 4 * ((length + 2) / 3);
    std::vector<unsigned char> encoded(encodedLength + 1);
    int written = EVP_EncodeBlock(encoded.data(), data, static_cast<int>(length));
    for (int i = 0; i < written; i += 64) {
        text.append(reinterpret_cast<const char*>(encoded.data()) + i, std::min(64, written - i));
        text.push_back('\n');
    }
    return text;
}

// Cipher-block-chaining over whole blocks with the all-zero IV; false when the key does not set up.
bool AesCbc(const char* cipherName, bool encrypt, const unsigned char* key, const unsigned char* in, size_t length,
            unsigned char* out)
{
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, cipherName, nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx)
        return false;
    unsigned char iv[kAesBlock] = {};
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1)
        return false;
    // With padding off the output is exactly as long as the input, which is all the room callers
    // give. Left on, encryption would add a block past the end of `out`. In return `length` has to
    // be a multiple of 16, or the final call fails.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int produced = 0;
    if (length > 0 && EVP_CipherUpdate(ctx.get(), out, &produced, in, static_cast<int>(length)) != 1)
        return false;
    int tail = 0;
    return EVP_CipherFinal_ex(ctx.get(), out + produced, &tail) == 1;
}

}  // namespace

namespace api {

long OpenEnvelope(const char* input, char* output, uint32_t length, const char* pemKey, uint32_t keyLength,
                  const char* passPhrase, uint32_t* outputLength)
{
    CryptoInitialize();
    // `length` does double duty: it is the most that is read from `input` and also the room in
    // `output`.
    if (!input || !output || !pemKey)
        return -2;
    // Ends at `length` or at the first zero byte, so the input need not be terminated.
    std::string text(input, strnlen(input, length));
    size_t begin = text.find_first_not_of("\r\n");
    if (begin == std::string::npos)
        return -2;
    // The empty line between the blocks: a line break followed by another, CR LF or LF.
    size_t gap = std::string::npos;
    // In AB CR LF CR LF CD the first LF is at 3, the CR at 4 is stepped over and the LF at 5 sets
    // the gap to 3. The data block is then characters 0 to 2, its closing CR included, and the key
    // block starts at 6.
    for (size_t i = begin; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        size_t next = i + 1;
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n') {
            gap = i;
            break;
        }
    }
    if (gap == std::string::npos)
        return -2;
    std::string data = text.substr(begin, gap - begin);
    size_t keyBegin = text.find_first_not_of("\r\n", gap);
    if (keyBegin == std::string::npos)
        return -2;
    std::string sealed = text.substr(keyBegin);
    long dataLength = DecodeBase64InPlace(data.data(), data.size());
    long sealedLength = DecodeBase64InPlace(sealed.data(), sealed.size());
    if (dataLength < 1 || sealedLength < 1)
        return -2;

    OSSL_LIB_CTX* context = EnvelopeContext();
    if (!context)
        return -2;
    auto key = LoadPrivateKey(context, pemKey, keyLength, passPhrase);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return -2;
    // An RSA block is as long as the modulus, 256 bytes for a 2048-bit key. Another length cannot
    // have been sealed for this key.
    if (sealedLength != EVP_PKEY_get_size(key.get()))
        return -2;

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> keyCtx(EVP_PKEY_CTX_new_from_pkey(context, key.get(), nullptr));
    if (!keyCtx || EVP_PKEY_decrypt_init(keyCtx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyCtx.get(), RSA_PKCS1_PADDING) != 1)
        return -2;
    // Sized for the whole RSA block. The decryption replaces rc4KeyLength with the real length,
    // which is smaller, as PKCS #1 padding takes at least 11 bytes.
    std::vector<unsigned char> rc4Key(static_cast<size_t>(sealedLength));
    size_t rc4KeyLength = rc4Key.size();
    if (EVP_PKEY_decrypt(keyCtx.get(), rc4Key.data(), &rc4KeyLength,
                         reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<size_t>(sealedLength)) != 1 ||
        rc4KeyLength == 0) {
        ERR_clear_error();
        return -2;
    }

    std::unique_ptr<EVP_CIPHER, CipherFree> rc4(EVP_CIPHER_fetch(context, "RC4", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // Set up in steps because RC4 takes keys of varying length: the cipher, then the key length,
    // then the key. With the key given in the first call, RC4's default of 16 bytes would apply.
    if (!rc4 || !ctx || EVP_DecryptInit_ex2(ctx.get(), rc4.get(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(rc4KeyLength)) != 1 ||
        EVP_DecryptInit_ex2(ctx.get(), nullptr, rc4Key.data(), nullptr, nullptr) != 1)
        return -2;
    // RC4 is a stream cipher: the plain text is exactly as long as the data block.
    if (static_cast<uint32_t>(dataLength) > length)
        return -2;
    int produced = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output), &produced,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(dataLength)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output) + produced, &tail) != 1)
        return -2;
    // The plain text gets no terminator, so a caller that passes no outputLength has to know the
    // length from elsewhere.
    if (outputLength)
        *outputLength = static_cast<uint32_t>(produced + tail);
    return 0;
}

long GenerateRandomKey(unsigned char* buffer, int sizeIndex)
{
    CryptoInitialize();
    if (!buffer || sizeIndex < 0 || sizeIndex > 2)
        return -2;
    int bytes = 16 + 8 * sizeIndex;
    return RAND_bytes(buffer, bytes) == 1 ? 0 : -2;
}

long AesEncryptToBase64(const char* data, char* output, unsigned long length, const char* key, int sizeIndex,
                        int /*unused*/)
{
    CryptoInitialize();
    const char* cipher = AesName(sizeIndex);
    if (!data || !output || !key || length == 0 || length > kMaxAesInput || !cipher)
        return -1;
    // Rounded up to whole blocks with the rest left zero: 20 bytes become 32, while 16 stay 16.
    // The number of added zeros is not stored, so decryption gives them back as part of the text.
    size_t padded = (length + kAesBlock - 1) / kAesBlock * kAesBlock;
    std::vector<unsigned char> plain(padded, 0);
    std::memcpy(plain.data(), data, length);
    std::vector<unsigned char> encrypted(padded);
    if (!AesCbc(cipher, true, reinterpret_cast<const unsigned char*>(key), plain.data(), padded, encrypted.data()))
        return -2;
    std::string text = EncodeBase64Lines(encrypted.data(), encrypted.size());
    // The output has no size argument, so the caller must provide the room: 20 bytes become 32
    // encrypted ones, then 44 characters, one line break and the terminator, 46 bytes in all.
    std::memcpy(output, text.c_str(), text.size() + 1);
    return 0;
}

long AesDecryptFromBase64(const char* text, char* output, unsigned long length, const char* key, int sizeIndex)
{
    CryptoInitialize();
    const char* cipher = AesName(sizeIndex);
    if (!text || !output || !key || length == 0 || length > kMaxAesInput || !cipher)
        return -1;
    std::string decoded(text, length);
    // `length` counts base64 characters, not plain bytes. The 45 characters made from a 20-byte
    // text decode to 32 bytes, and that many are written to `output`, with no terminator added.
    long count = DecodeBase64InPlace(decoded.data(), decoded.size());
    // Cipher text is whole blocks; anything else was not written by the encrypting entry.
    if (count <= 0 || count % static_cast<long>(kAesBlock) != 0)
        return -2;
    if (!AesCbc(cipher, false, reinterpret_cast<const unsigned char*>(key),
                reinterpret_cast<const unsigned char*>(decoded.data()), static_cast<size_t>(count),
                reinterpret_cast<unsigned char*>(output)))
        return -2;
    return 0;
}

long AesDecryptText(const char* text, char* output, unsigned long length, const char* key, int sizeIndex)
{
    if (!text || !output || !key || length == 0 || !AesName(sizeIndex))
        return -1;
    // The encrypting entry ends its text with a line break, so `length` must reach exactly to it.
    // Counting the terminator as well would make the last character a zero and the answer -2.
    char last = text[length - 1];
    if (last != '\n' && last != '\r')
        return -2;
    // All failures of the other entry become -2 here, even its -1 for a text longer than
    // kMaxAesInput.
    return AesDecryptFromBase64(text, output, length, key, sizeIndex) == 0 ? 0 : -2;
}

long DigestFile(const char* path, int algorithm, unsigned char* digest, unsigned int* digestLength)
{
    CryptoInitialize();
    const char* name = DigestName(algorithm);
    if (!name)
        return -1;
    if (!path || !digest || !digestLength)
        return -2;
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, name, nullptr));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!md || !ctx || EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1)
        return -2;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return -2;
    std::vector<unsigned char> block(kDigestFileBlock);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        if (EVP_DigestUpdate(ctx.get(), block.data(), got) != 1)
            return -2;
    }
    // fread gives 0 at the end of the file and on a read error alike. Without this test the digest
    // of a half-read file would be reported as good. An empty file passes and gets the digest of
    // no bytes.
    if (std::ferror(file.get()))
        return -2;
    return EVP_DigestFinal_ex(ctx.get(), digest, digestLength) == 1 ? 0 : -2;
}

long DigestBuffer(const void* data, uint32_t length, int algorithm, unsigned char* digest, unsigned int* digestLength)
{
    CryptoInitialize();
    const char* name = DigestName(algorithm);
    if (!name)
        return -1;
    // Null data is accepted with length 0 and gives the digest of no bytes.
    if ((!data && length > 0) || !digest || !digestLength)
        return -2;
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, name, nullptr));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!md || !ctx || EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, length) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, digestLength) != 1)
        return -2;
    return 0;
}

long RsaPrivateEncrypt(const unsigned char* data, uint32_t length, const char* pemKey, uint32_t keyLength,
                       const char* passPhrase, unsigned char* output, uint32_t* outputLength, int base64)
{
    CryptoInitialize();
    // *outputLength is read as the room in `output` and, on success only, written as the number of
    // bytes used.
    if (!data || !pemKey || !output || !outputLength || length == 0 || keyLength == 0 || *outputLength == 0)
        return -1;
    auto key = LoadPrivateKey(nullptr, pemKey, keyLength, passPhrase);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return -2;
    int keySize = EVP_PKEY_get_size(key.get());
    if (keySize <= 0 || keySize > kMaxRsaKeyBytes)
        return -2;
    uint32_t capacity = *outputLength;
    // Base64 output asks for twice the key size: a 256-byte key needs room for 512, while its text
    // takes 344 characters and 6 line breaks, 350 in all.
    if (capacity < static_cast<uint32_t>(base64 ? 2 * keySize : keySize))
        return -2;

    // Signing without a digest is the raw private-key operation with PKCS #1 block type 1.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return -2;
    std::vector<unsigned char> signature(static_cast<size_t>(keySize));
    size_t signatureLength = signature.size();
    // Fails when the data does not fit the key: the padding takes at least 11 bytes, so a 256-byte
    // key signs at most 245.
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &signatureLength, data, length) != 1) {
        ERR_clear_error();
        return -2;
    }
    if (!base64) {
        std::memcpy(output, signature.data(), signatureLength);
        *outputLength = static_cast<uint32_t>(signatureLength);
        return 0;
    }
    std::string text = EncodeBase64Lines(signature.data(), signatureLength);
    if (text.size() > capacity)
        return -2;
    // No terminator is copied, unlike in AesEncryptToBase64; the length is the only mark of the
    // end.
    std::memcpy(output, text.data(), text.size());
    *outputLength = static_cast<uint32_t>(text.size());
    return 0;
}

long CreateRegex(const char* pattern, int flags, EngineHandle* regex)
{
    if (!pattern || !regex)
        return -1;
    // ShutdownLibrary drops the registry before it clears the started flag, so both are tested.
    if (!EngineStarted() || !Engine().regexRegistry)
        return -2;
    return Engine().regexRegistry->Add(pattern, flags, regex) ? 0 : -2;
}

long RegexMatch(EngineHandle regex, const char* text, int* start, int* end)
{
    if (!text || !start || !end)
        return -1;
    if (!EngineStarted() || !Engine().regexRegistry)
        return -2;
    return Engine().regexRegistry->Match(regex, text, start, end);
}

long DeleteRegex(EngineHandle regex)
{
    if (!EngineStarted() || !Engine().regexRegistry)
        return -2;
    return Engine().regexRegistry->Remove(regex) ? 0 : -2;
}

}  // namespace api
