// TLS for the SIP transport: TLS 1.2 or later with OpenSSL's default
// ciphers, the server's chain checked against the given roots and the system
// store, its host name checked, SNI sent, and every failure kept with its reason.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

struct tls;
struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;
struct crypto_ex_data_st;

namespace sipusage {

// Created and destroyed on the SIP thread. AddRootCertificates may run on any
// thread (OpenSSL locks the certificate store itself). m_mutex guards m_tls
// and what its certificate is for those callers; m_failures and m_pendingHost are SIP-thread only.
class TlsSecurity {
public:
    TlsSecurity() = default;
    TlsSecurity(const TlsSecurity&) = delete;
    TlsSecurity& operator=(const TlsSecurity&) = delete;
    ~TlsSecurity();

    // Makes the libre TLS context; its own self-signed certificate for
    // `serverCommonName` is made by EnsureOwnCertificate. False on failure.
    bool Create(const std::string& serverCommonName);
    // Gives the context the self-signed server certificate unless it has a
    // certificate already. Made when a handshake first needs it (an incoming
    // connection, or a server asking for the client certificate we present),
    // not with the context: an RSA key takes a few hundred milliseconds that
    // the start-up and the first REGISTER would wait for.
    void EnsureOwnCertificate();
    struct tls* Context() const { return m_tls; }

    // Adds every PEM certificate of the text to the trusted roots; returns how
    // many were added (reading stops at the first one that does not read).
    int AddRootCertificates(const char* pem, size_t size);
    // Replaces the certificate and key presented to peers (PEM texts).
    bool SetCertificate(const std::string& certificatePem, const std::string& keyPem);
    // Replaces them by a new self-signed certificate for `commonName`.
    bool SetSelfSignedCertificate(const std::string& commonName);
    // Whether outgoing connections show that certificate when a server asks
    // for one. Default: false; a server that checks optional client
    // certificates refuses a self-signed one, where no certificate passes.
    void SetPresentClientCertificate(bool present) { m_presentClientCertificate = present; }

    // The host the next outgoing TLS connection is made for; its certificate
    // must name that host. Set right before a request is handed to libre.
    void SetPendingHost(const std::string& host) { m_pendingHost = host; }
    // The reason the last TLS connection to `host` failed, and forgets it;
    // empty when none is known.
    std::string TakeFailure(const std::string& host);

private:
    static void OnNewSsl(void* parent, void* ptr, ::crypto_ex_data_st* ad, int idx, long argl, void* argp);
    static void OnFreeSsl(void* parent, void* ptr, ::crypto_ex_data_st* ad, int idx, long argl, void* argp);
    static void OnInfo(const struct ssl_st* ssl, int where, int ret);
    static int OnCertificateNeeded(struct ssl_st* ssl, void* owner);
    // Adds the system's trusted roots to the context's store once, when the
    // first outgoing handshake starts: reading them takes OpenSSL over a
    // hundred milliseconds, which the start-up would otherwise wait for.
    void EnsureSystemRoots(struct ssl_ctx_st* ctx);
    static int OnVerify(int preverifyOk, struct x509_store_ctx_st* ctx);
    static int OnVerifyWithoutHost(int preverifyOk, struct x509_store_ctx_st* ctx);
    void RecordFailure(const std::string& host, const std::string& reason);

    std::mutex m_mutex;
    struct tls* m_tls = nullptr;
    std::string m_commonName;         // m_mutex
    bool m_hasCertificate = false;    // m_mutex
    std::map<std::string, std::string> m_failures;
    std::string m_pendingHost;
    std::atomic<bool> m_presentClientCertificate{false};
    std::once_flag m_systemRootsOnce;
};

}  // namespace sipusage
