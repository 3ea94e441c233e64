// A certificate authority made by a test.
#include "test_ca.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "read_file.h"

namespace {

// Test keys need not be strong, only accepted by OpenSSL's default level.
constexpr int kKeyBits = 2048;
constexpr long kValiditySeconds = 7L * 24 * 3600;

struct Deleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
};

std::unique_ptr<EVP_PKEY, Deleter> MakeKey()
{
    return std::unique_ptr<EVP_PKEY, Deleter>(EVP_RSA_gen(kKeyBits));
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    return ok;
}

bool WriteCert(const std::string& path, X509* cert)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool ok = PEM_write_X509(file, cert) == 1;
    std::fclose(file);
    return ok;
}

std::unique_ptr<X509, Deleter> NewCert(const std::string& commonName, EVP_PKEY* key, long serial)
{
    std::unique_ptr<X509, Deleter> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

std::unique_ptr<EVP_PKEY, Deleter> ReadKey(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    std::unique_ptr<EVP_PKEY, Deleter> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

std::unique_ptr<X509, Deleter> ReadCert(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    std::unique_ptr<X509, Deleter> cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return cert;
}

}  // namespace

TestCa::TestCa(const std::string& folder, const std::string& name) : m_folder(folder), m_name(name)
{
    auto key = MakeKey();
    if (!key)
        return;
    auto cert = NewCert(name, key.get(), 1);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return;
    m_valid = WriteKey(folder + "/ca.key", key.get()) && WriteCert(CaFile(), cert.get());
}

bool TestCa::IssueServer(const std::string& stem, const std::vector<std::string>& names)
{
    auto caKey = ReadKey(m_folder + "/ca.key");
    auto caCert = ReadCert(CaFile());
    auto key = MakeKey();
    if (!caKey || !caCert || !key || names.empty())
        return false;
    static long serial = 100;
    auto cert = NewCert(names.front(), key.get(), ++serial);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string san;
    for (const std::string& name : names) {
        unsigned char buffer[4];
        if (!san.empty())
            san += ",";
        san += (inet_pton(AF_INET, name.c_str(), buffer) == 1 ? "IP:" : "DNS:") + name;
    }
    AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, san);
    AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth,clientAuth");
    AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0)
        return false;
    return WriteKey(m_folder + "/" + stem + ".key", key.get()) &&
           WriteCert(m_folder + "/" + stem + ".pem", cert.get());
}

std::string TestCa::CaPem() const
{
    return ReadFile(CaFile());
}
