// The SIP side's trusted root certificates.
#include "torvane_security.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <memory>

#include "log.h"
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
