// TLS for the SIP transport.
#include "sip_usage/tls_security.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/log.h"
#include "sip_usage/libre.h"

namespace sipusage {

namespace {

// Key size of the self-signed certificates made here; OpenSSL's default
// security level refuses RSA keys below 2048 bits.
constexpr size_t kSelfSignedKeyBits = 2048;

// What one TLS connection is checked against, kept in the SSL object.
struct ConnectionInfo {
    TlsSecurity* owner = nullptr;
    std::string host;
    bool configured = false;
};

std::once_flag g_indexOnce;
int g_sslIndex = -1;
int g_ctxIndex = -1;

void MakeIndexes(CRYPTO_EX_new* newSsl, CRYPTO_EX_free* freeSsl)
{
    std::call_once(g_indexOnce, [&] {
        g_sslIndex = SSL_get_ex_new_index(0, nullptr, newSsl, nullptr, freeSsl);
        g_ctxIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    });
}

bool IsIpLiteral(const std::string& host)
{
    unsigned char buffer[16];
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET, bare.c_str(), buffer) == 1 || inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

std::string BareHost(const std::string& host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string SubjectOf(X509* certificate)
{
    if (!certificate)
        return std::string();
    char buffer[256];
    X509_NAME_oneline(X509_get_subject_name(certificate), buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TlsSecurity::~TlsSecurity()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tls = static_cast<struct tls*>(mem_deref(m_tls));
}

bool TlsSecurity::Create(const std::string& serverCommonName)
{
    MakeIndexes(&TlsSecurity::OnNewSsl, &TlsSecurity::OnFreeSsl);
    struct tls* context = nullptr;
    int err = tls_alloc(&context, TLS_METHOD_SSLV23, nullptr, nullptr);
    if (err || !context) {
        KQ_ERR("TlsSecurity: tls_alloc failed: " << err);
        return false;
    }
    SSL_CTX* ctx = tls_openssl_context(context);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(ctx, g_ctxIndex, this);
    SSL_CTX_set_info_callback(ctx, &TlsSecurity::OnInfo);
    SSL_CTX_set_cert_cb(ctx, &TlsSecurity::OnCertificateNeeded, this);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tls = context;
    m_commonName = serverCommonName;
    return true;
}

void TlsSecurity::EnsureSystemRoots(SSL_CTX* ctx)
{
    std::call_once(m_systemRootsOnce, [ctx] {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            KQ_WARNING("TlsSecurity: the system certificate store could not be loaded");
            ERR_clear_error();
        }
    });
}

void TlsSecurity::EnsureOwnCertificate()
{
    std::string commonName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tls || m_hasCertificate)
            return;
        commonName = m_commonName;
    }
    if (!SetSelfSignedCertificate(commonName))
        KQ_WARNING("TlsSecurity: no server certificate; incoming TLS connections will fail");
}

int TlsSecurity::AddRootCertificates(const char* pem, size_t size)
{
    if (!pem || size == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tls)
        return 0;
    X509_STORE* store = SSL_CTX_get_cert_store(tls_openssl_context(m_tls));
    BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(size));
    if (!bio)
        return 0;
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) {
            KQ_DEBUG("TlsSecurity: trusting " << SubjectOf(certificate));
            ++count;
        } else {
            // Already present counts as trusted.
            unsigned long code = ERR_peek_last_error();
            if (ERR_GET_REASON(code) == X509_R_CERT_ALREADY_IN_HASH_TABLE)
                ++count;
        }
        X509_free(certificate);
    }
    ERR_clear_error();
    BIO_free(bio);
    return count;
}

bool TlsSecurity::SetCertificate(const std::string& certificatePem, const std::string& keyPem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tls)
        return false;
    int err = tls_set_certificate_pem(m_tls, certificatePem.data(), certificatePem.size(), keyPem.data(),
                                      keyPem.size());
    ERR_clear_error();
    m_hasCertificate = m_hasCertificate || err == 0;
    return err == 0;
}

bool TlsSecurity::SetSelfSignedCertificate(const std::string& commonName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tls)
        return false;
    int err = tls_set_selfsigned_rsa(m_tls, commonName.c_str(), kSelfSignedKeyBits);
    ERR_clear_error();
    m_hasCertificate = m_hasCertificate || err == 0;
    return err == 0;
}

std::string TlsSecurity::TakeFailure(const std::string& host)
{
    auto it = m_failures.find(BareHost(host));
    if (it == m_failures.end())
        return std::string();
    std::string reason = it->second;
    m_failures.erase(it);
    return reason;
}

void TlsSecurity::RecordFailure(const std::string& host, const std::string& reason)
{
    std::string& slot = m_failures[BareHost(host)];
    // The first reason of a handshake is the telling one.
    if (slot.empty())
        slot = reason;
    KQ_WARNING("TLS to " << host << " refused: " << reason);
}

void TlsSecurity::OnNewSsl(void* parent, void* ptr, ::crypto_ex_data_st* ad, int idx, long argl, void* argp)
{
    (void)ptr;
    (void)argl;
    (void)argp;
    SSL* ssl = static_cast<SSL*>(parent);
    SSL_CTX* ctx = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    auto* owner = ctx ? static_cast<TlsSecurity*>(SSL_CTX_get_ex_data(ctx, g_ctxIndex)) : nullptr;
    if (!owner)
        return;
    auto* info = new ConnectionInfo;
    info->owner = owner;
    // An outgoing connection is made inside the send of a request, right after
    // SetPendingHost; for an incoming one the host is unused (the role is
    // only known when the handshake starts).
    info->host = owner->m_pendingHost;
    owner->m_pendingHost.clear();
    CRYPTO_set_ex_data(ad, idx, info);
}

void TlsSecurity::OnFreeSsl(void* parent, void* ptr, ::crypto_ex_data_st* ad, int idx, long argl, void* argp)
{
    (void)parent;
    (void)ad;
    (void)idx;
    (void)argl;
    (void)argp;
    delete static_cast<ConnectionInfo*>(ptr);
}

void TlsSecurity::OnInfo(const struct ssl_st* constSsl, int where, int ret)
{
    SSL* ssl = const_cast<SSL*>(constSsl);
    auto* info = static_cast<ConnectionInfo*>(SSL_get_ex_data(ssl, g_sslIndex));
    if (!info || SSL_is_server(ssl))
        return;
    if ((where & SSL_CB_HANDSHAKE_START) && !info->configured) {
        info->configured = true;
        // Before the server's chain arrives to be checked against them.
        info->owner->EnsureSystemRoots(SSL_get_SSL_CTX(ssl));
        if (!info->owner->m_presentClientCertificate)
            SSL_certs_clear(ssl);
        if (info->host.empty()) {
            SSL_set_verify(ssl, SSL_VERIFY_PEER, &TlsSecurity::OnVerifyWithoutHost);
            return;
        }
        std::string host = BareHost(info->host);
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (IsIpLiteral(host)) {
            // Addresses are checked against IP entries; SNI carries names only (RFC 6066 3).
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
        SSL_set_verify(ssl, SSL_VERIFY_PEER, &TlsSecurity::OnVerify);
        return;
    }
    if ((where & SSL_CB_ALERT) && (where & SSL_CB_READ)) {
        std::string reason = std::string("alert from the server: ") + SSL_alert_desc_string_long(ret);
        info->owner->RecordFailure(info->host, reason);
    }
}

int TlsSecurity::OnCertificateNeeded(SSL* ssl, void* owner)
{
    // A client presents nothing unless told to (OnInfo cleared its certificates).
    auto* security = static_cast<TlsSecurity*>(owner);
    if (!SSL_is_server(ssl) && !security->m_presentClientCertificate)
        return 1;
    security->EnsureOwnCertificate();
    if (SSL_get_certificate(ssl))
        return 1;
    // The connection was made before the context had its certificate.
    SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
    X509* certificate = SSL_CTX_get0_certificate(ctx);
    EVP_PKEY* key = SSL_CTX_get0_privatekey(ctx);
    if (certificate && key && (SSL_use_certificate(ssl, certificate) != 1 || SSL_use_PrivateKey(ssl, key) != 1))
        ERR_clear_error();
    return 1;
}

int TlsSecurity::OnVerify(int preverifyOk, struct x509_store_ctx_st* ctx)
{
    if (preverifyOk)
        return 1;
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* info = ssl ? static_cast<ConnectionInfo*>(SSL_get_ex_data(ssl, g_sslIndex)) : nullptr;
    if (info) {
        int error = X509_STORE_CTX_get_error(ctx);
        std::string reason = std::string("certificate check failed: ") + X509_verify_cert_error_string(error);
        std::string subject = SubjectOf(X509_STORE_CTX_get_current_cert(ctx));
        if (!subject.empty())
            reason += " (" + subject + ")";
        info->owner->RecordFailure(info->host, reason);
    }
    return 0;
}

int TlsSecurity::OnVerifyWithoutHost(int preverifyOk, struct x509_store_ctx_st* ctx)
{
    (void)preverifyOk;
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* info = ssl ? static_cast<ConnectionInfo*>(SSL_get_ex_data(ssl, g_sslIndex)) : nullptr;
    if (info)
        info->owner->RecordFailure(info->host, "no host name to check the certificate against");
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

}  // namespace sipusage
