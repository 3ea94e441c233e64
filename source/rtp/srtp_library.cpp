// Start-up of libsrtp2 for the whole process.
#include "rtp/srtp_library.h"

#include <srtp2/srtp.h>

#if KQ_SRTP_ON_NSS
#include <nss.h>
#endif

#include <mutex>

#include "core/log.h"
#include "rtp/srtp_aes_counter.h"
#include "rtp/srtp_hmac_sha1.h"

namespace VlmMedia {

namespace {

#if KQ_SRTP_ON_NSS
// libsrtp2 on NSS opens an NSS context for every cipher and HMAC it makes
// and shuts it down when it frees them. With no other user of NSS, each of
// those loads and unloads the soft token: srtp_init's self-tests then cost
// 150 ms of CPU. One context held from the first SRTP use until exit keeps
// NSS up, so theirs only count references.
class NssKeptUp {
public:
    NssKeptUp()
        : m_context(NSS_InitContext("", "", "", "", nullptr,
                                    NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_FORCEOPEN |
                                        NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE))
    {
        if (!m_context)
            KQ_WARNING("NSS did not start; SRTP contexts start it each time");
    }
    ~NssKeptUp()
    {
        if (m_context)
            NSS_ShutdownContext(m_context);
    }
    NssKeptUp(const NssKeptUp&) = delete;
    NssKeptUp& operator=(const NssKeptUp&) = delete;

private:
    NSSInitContext* m_context;
};
#endif

}  // namespace

void SrtpLibrary::Start()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if KQ_SRTP_ON_NSS
        static NssKeptUp nss;
#endif
        if (srtp_init() != srtp_err_status_ok) {
            KQ_ERR("srtp_init failed");
            return;
        }
        UseOwnTransforms();
    });
}

// libsrtp2's own transforms may come from a library that makes and frees
// contexts for every packet (NSS creates two PKCS#11 contexts per packet
// protected or checked): ours keep what they need per session key (an AES
// key schedule, two SHA-1 states) and take nothing from the heap per packet.
bool SrtpLibrary::UseOwnTransforms()
{
    bool replaced = true;
    if (srtp_err_status_t status = srtp_replace_cipher_type(&SrtpAesCounter::Type(), SRTP_AES_ICM_128);
        status != srtp_err_status_ok) {
        KQ_WARNING("SRTP keeps libsrtp2's AES counter mode: replacing it failed (" << static_cast<int>(status) << ")");
        replaced = false;
    }
    if (srtp_err_status_t status = srtp_replace_auth_type(&SrtpHmacSha1::Type(), SRTP_HMAC_SHA1);
        status != srtp_err_status_ok) {
        KQ_WARNING("SRTP keeps libsrtp2's HMAC-SHA1: replacing it failed (" << static_cast<int>(status) << ")");
        replaced = false;
    }
    return replaced;
}

}  // namespace VlmMedia
