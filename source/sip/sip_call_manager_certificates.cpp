// Trusted root certificates for the SIP side's TLS connections.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip/torvane_security.h"

namespace {

std::string SubjectLine(X509* certificate)
{
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (!subject)
        return std::string();
    // The one-line form; a subject longer than this is cut, which only the log sees.
    char buffer[512];
    if (!X509_NAME_oneline(subject, buffer, sizeof buffer))
        return std::string();
    return buffer;
}

}  // namespace

int SipCallManager::AddCertificatesFrom(struct bio_st* input)
{
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509_AUX(input, nullptr, nullptr, nullptr)) {
        std::string name = SubjectLine(certificate);
        KQ_DEBUG("AddCertificates: adding " << name);
        if (m_security->AddRootCertificate(name, certificate))
            ++count;
        X509_free(certificate);
    }
    // Reading stops at the first block that is not a certificate; that is
    // how every input ends, not an error worth keeping.
    ERR_clear_error();
    KQ_DEBUG("AddCertificates: added " << count << " certs");
    return count;
}

long SipCallManager::AddCertificates(const char* path)
{
    if (!m_security) {
        KQ_DEBUG("AddCertifcates: improper security class");
        return -2;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> input(path ? BIO_new_file(path, "r") : nullptr, &BIO_free);
    if (!input) {
        ERR_clear_error();
        KQ_DEBUG("AddCertificates: error opening " << (path ? path : "(null)"));
        return -2;
    }
    return AddCertificatesFrom(input.get()) > 0 ? 0 : -2;
}

long SipCallManager::AddCertificatesFromBuffer(const char* pem, long size)
{
    if (!pem || size <= 0)
        return -2;
    if (!m_security) {
        KQ_DEBUG("AddCertifcates: improper security class");
        return -2;
    }
    // A private copy: the caller's text need not outlive the call, nor be terminated.
    std::vector<char> copy(pem, pem + size);
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(copy.data(), static_cast<int>(copy.size())),
                                                    &BIO_free);
    if (!input)
        return -2;
    return AddCertificatesFrom(input.get()) > 0 ? 0 : -2;
}
