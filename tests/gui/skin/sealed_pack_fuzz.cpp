// Any bytes as a sealed skin pack file: opened with the pack key, or refused, without harm.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bindings/engine_table.h"
#include "skin/loader_pack.h"

namespace {

// A key of this run: the fuzzer explores the text around the key, not the key.
std::string MakeKey()
{
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* text = nullptr;
    long length = BIO_get_mem_data(bio, &text);
    std::string pem(text, static_cast<size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

std::string TempFile()
{
    return "/tmp/kq_sealed_pack_fuzz_" + std::to_string(::getpid()) + ".kss";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        EngineApi().version = CM_API_VERSION;
        FillCallManagerApi(&EngineApi());
        CLoaderPack::SetPackKey(MakeKey());
        CLoaderPack::SetPrompt([](const wxString&, const wxString&) { return false; });
        return true;
    }();
    (void)ready;
    std::string path = TempFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CLoaderPack pack;
    pack.LoadFile(wxString::FromUTF8(path.c_str()), "Skin.xml");
    std::remove(path.c_str());
    return 0;
}
