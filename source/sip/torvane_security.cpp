// The SIP side's trusted root certificates.
#include "sip/torvane_security.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "core/log.h"
#include "sip_usage/usage_manager.h"

bool TorvaneSecurity::AddRootCertificate(const std::string& name, X509* certificate)
{
    if (!certificate)
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), certificate) != 1) {
        ERR_clear_error();
        return false;
    }
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    if (size <= 0 || !data)
        return false;
    bool added = m_sip.addRootCertificates(data, static_cast<size_t>(size)) == 1;
    if (!added)
        KQ_WARNING("TorvaneSecurity: the TLS layer did not take " << name);
    return added;
}

namespace {

// Keys of self-signed user certificates: no weaker than today's minimum.
constexpr int kUserKeyBits = 2048;

std::string PemOf(BIO* bio)
{
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace

bool TorvaneSecurity::GenerateUserCert(const std::string& aor, int days)
{
    std::lock_guard<std::mutex> lock(m_userCertMutex);
    if (m_userCerts.count(aor) != 0) {
        KQ_DEBUG("GenerateUserCert: " << aor << " already has one");
        return true;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(kUserKeyBits), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    bool made = key && certificate && X509_set_version(certificate.get(), 2) == 1;
    if (made) {
        unsigned char serial[8];
        uint64_t value = std::hash<std::string>{}(aor) ^ static_cast<uint64_t>(time(nullptr));
        for (unsigned char& byte : serial) {
            byte = static_cast<unsigned char>(value & 0x7f);
            value >>= 7;
        }
        std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), &BN_free);
        made = number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())) != nullptr;
    }
    if (made) {
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(days) * 24 * 60 * 60);
        X509_NAME* name = X509_get_subject_name(certificate.get());
        made = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(aor.c_str()), -1, -1, 0) == 1 &&
               X509_set_issuer_name(certificate.get(), name) == 1 &&
               X509_set_pubkey(certificate.get(), key.get()) == 1 &&
               X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    }
    UserCertificate entry;
    if (made) {
        std::unique_ptr<BIO, decltype(&BIO_free)> certificateOut(BIO_new(BIO_s_mem()), &BIO_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> keyOut(BIO_new(BIO_s_mem()), &BIO_free);
        made = certificateOut && keyOut && PEM_write_bio_X509(certificateOut.get(), certificate.get()) == 1 &&
               PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (made) {
            entry.certificatePem = PemOf(certificateOut.get());
            entry.keyPem = PemOf(keyOut.get());
        }
    }
    ERR_clear_error();
    if (!made) {
        KQ_WARNING("GenerateUserCert: no certificate for " << aor);
        return false;
    }
    KQ_DEBUG("onWritePEM for " << aor << " type 4");
    m_userCerts.emplace(aor, std::move(entry));
    return true;
}

std::string TorvaneSecurity::GetUserCertificate(const std::string& aor) const
{
    std::lock_guard<std::mutex> lock(m_userCertMutex);
    auto it = m_userCerts.find(aor);
    return it == m_userCerts.end() ? std::string() : it->second.certificatePem;
}

size_t TorvaneSecurity::UserCertificateCount() const
{
    std::lock_guard<std::mutex> lock(m_userCertMutex);
    return m_userCerts.size();
}
