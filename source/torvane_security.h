// The SIP side's trusted root certificates: kept in memory only, handed to
// the TLS transport's certificate checks; nothing is read from or written
// to certificate files.
#pragma once

#include <string>

typedef struct x509_st X509;

namespace sipusage {
class UsageManager;
}

// Any thread: the TLS layer below locks its certificate store itself.
class TorvaneSecurity {
public:
    explicit TorvaneSecurity(sipusage::UsageManager& sip) : m_sip(sip) {}
    TorvaneSecurity(const TorvaneSecurity&) = delete;
    TorvaneSecurity& operator=(const TorvaneSecurity&) = delete;

    // Trusts `certificate` as a root for TLS servers from now until the
    // engine stops; `name` is only for the log. False when it was not taken.
    bool AddRootCertificate(const std::string& name, X509* certificate);

private:
    sipusage::UsageManager& m_sip;
};
