// The SIP side's trusted root certificates: kept in memory only, handed to
// the TLS transport's certificate checks; nothing is read from or written
// to certificate files.
#pragma once

#include <map>
#include <mutex>
#include <string>

typedef struct x509_st X509;

namespace sipusage {
class UsageManager;
}

// Any thread: the TLS layer below locks its certificate store itself, and
// m_userCertMutex guards the user certificates.
class TorvaneSecurity {
public:
    explicit TorvaneSecurity(sipusage::UsageManager& sip) : m_sip(sip) {}
    TorvaneSecurity(const TorvaneSecurity&) = delete;
    TorvaneSecurity& operator=(const TorvaneSecurity&) = delete;

    // Trusts `certificate` as a root for TLS servers from now until the
    // engine stops; `name` is only for the log. False when it was not taken.
    bool AddRootCertificate(const std::string& name, X509* certificate);

    // A self-signed certificate (RSA 2048) with its key for the address of
    // record `aor` ("user@host"), valid `days` days, kept in memory. Made once
    // per address; false when it could not be made.
    bool GenerateUserCert(const std::string& aor, int days);
    // The PEM certificate made for `aor`; empty when none was.
    std::string GetUserCertificate(const std::string& aor) const;
    // How many user certificates were made.
    size_t UserCertificateCount() const;

private:
    struct UserCertificate {
        std::string certificatePem;
        std::string keyPem;
    };

    sipusage::UsageManager& m_sip;
    mutable std::mutex m_userCertMutex;  // guards m_userCerts
    std::map<std::string, UserCertificate> m_userCerts;
};
