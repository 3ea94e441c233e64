// Makes a skin pack: the files of a folder zipped reproducibly (names sorted,
// fixed times) and sealed, a fresh RC4 key enciphered with the pack public key.
//
//   kq-seal-skin-pack [--plain] FOLDER KEY.pem PACK
//
// KEY.pem is the pack public key (a private key serves too). With --plain the
// archive is written unsealed and no key is read (KEY.pem may be "-").
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <wx/datetime.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fresh RC4 key of this many bytes per pack.
constexpr int kRc4KeyBytes = 16;
// Base64 lines of the seal: whole groups of four characters.
constexpr size_t kLineLength = 64;

struct Input {
    std::string name;  // relative, "/"-separated, UTF-8
    std::filesystem::path path;
};

bool ReadFile(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Every regular file under the folder, sorted by name byte by byte.
bool ListFolder(const std::filesystem::path& folder, std::vector<Input>& inputs)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file())
            inputs.push_back({std::filesystem::relative(it->path(), folder).generic_string(), it->path()});
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.name < b.name; });
    return !error;
}

// The same files always give the same bytes: one fixed time, no system attributes.
bool Zip(const std::vector<Input>& inputs, std::string& archive)
{
    wxMemoryOutputStream memory;
    {
        wxZipOutputStream zip(memory, 9, wxConvUTF8);
        const wxDateTime fixed(1, wxDateTime::Jan, 1980, 0, 0, 0);
        for (const Input& input : inputs) {
            std::string bytes;
            if (!ReadFile(input.path, bytes))
                return false;
            auto* entry = new wxZipEntry(wxString::FromUTF8(input.name.c_str()), fixed,
                                         static_cast<wxFileOffset>(bytes.size()));
            entry->SetSystemMadeBy(wxZIP_SYSTEM_MSDOS);
            if (!zip.PutNextEntry(entry) || !zip.WriteAll(bytes.data(), bytes.size()))
                return false;
        }
        if (!zip.Close())
            return false;
    }
    archive.resize(memory.GetLength());
    memory.CopyTo(archive.data(), archive.size());
    return true;
}

std::string Base64Lines(const unsigned char* data, size_t length)
{
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), data, static_cast<int>(length));
    encoded.resize(static_cast<size_t>(written));
    std::string text;
    for (size_t i = 0; i < encoded.size(); i += kLineLength)
        text += encoded.substr(i, kLineLength) + "\n";
    return text;
}

EVP_PKEY* ReadKey(OSSL_LIB_CTX* context, const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY_ex(bio, nullptr, nullptr, nullptr, context, nullptr);
    if (!key) {
        BIO_free(bio);
        bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        key = PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, nullptr, context, nullptr);
    }
    BIO_free(bio);
    ERR_clear_error();
    return key;
}

// The seal: Base64 of the RC4 ciphertext, an empty line, Base64 of the RC4 key
// enciphered with RSA and PKCS #1 v1.5 padding.
bool Seal(const std::string& archive, const std::string& pem, std::string& sealed)
{
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    // RC4 lives in OpenSSL 3's legacy provider.
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
    bool ok = false;
    EVP_PKEY* key = ReadKey(context, pem);
    EVP_PKEY_CTX* keyCtx = key ? EVP_PKEY_CTX_new_from_pkey(context, key, nullptr) : nullptr;
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    unsigned char rc4Key[kRc4KeyBytes];
    std::vector<unsigned char> sealedKey(key ? static_cast<size_t>(EVP_PKEY_get_size(key)) : 0);
    size_t sealedKeyLength = sealedKey.size();
    std::vector<unsigned char> data(archive.size() + 16);
    int produced = 0;
    int tail = 0;
    if (keyCtx && rc4 && cipher && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
        RAND_bytes(rc4Key, sizeof rc4Key) == 1 && EVP_PKEY_encrypt_init(keyCtx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_encrypt(keyCtx, sealedKey.data(), &sealedKeyLength, rc4Key, sizeof rc4Key) == 1 &&
        EVP_EncryptInit_ex2(cipher, rc4, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_key_length(cipher, kRc4KeyBytes) == 1 &&
        EVP_EncryptInit_ex2(cipher, nullptr, rc4Key, nullptr, nullptr) == 1 &&
        EVP_EncryptUpdate(cipher, data.data(), &produced, reinterpret_cast<const unsigned char*>(archive.data()),
                          static_cast<int>(archive.size())) == 1 &&
        EVP_EncryptFinal_ex(cipher, data.data() + produced, &tail) == 1) {
        sealed = Base64Lines(data.data(), static_cast<size_t>(produced + tail)) + "\n" +
                 Base64Lines(sealedKey.data(), sealedKeyLength);
        ok = true;
    }
    OPENSSL_cleanse(rc4Key, sizeof rc4Key);
    EVP_CIPHER_CTX_free(cipher);
    EVP_CIPHER_free(rc4);
    EVP_PKEY_CTX_free(keyCtx);
    EVP_PKEY_free(key);
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(base);
    OSSL_LIB_CTX_free(context);
    return ok;
}

int Fail(const char* message)
{
    std::fprintf(stderr, "kq-seal-skin-pack: %s\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool plain = !args.empty() && args[0] == "--plain";
    if (plain)
        args.erase(args.begin());
    if (args.size() != 3)
        return Fail("usage: kq-seal-skin-pack [--plain] FOLDER KEY.pem PACK");
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return Fail("the toolkit does not start");
    std::vector<Input> inputs;
    if (!ListFolder(args[0], inputs) || inputs.empty())
        return Fail("the folder cannot be read or holds no file");
    std::string archive;
    if (!Zip(inputs, archive))
        return Fail("a file cannot be read or zipped");
    std::string output = archive;
    if (!plain) {
        std::string pem;
        if (!ReadFile(args[1], pem))
            return Fail("the key cannot be read");
        if (!Seal(archive, pem, output))
            return Fail("the pack cannot be sealed with this key (an RSA key in PEM form is needed)");
    }
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    out.write(output.data(), static_cast<std::streamsize>(output.size()));
    out.close();
    if (!out)
        return Fail("the pack cannot be written");
    return 0;
}
