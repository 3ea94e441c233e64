// Digest credentials state of one usage.
#include "sip_usage/digest_auth.h"

#include "core/log.h"
#include "sip_usage/libre.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

DigestAuth::DigestAuth(std::shared_ptr<UserProfile> profile) : m_profile(std::move(profile))
{
    if (sip_auth_alloc(&m_auth, &DigestAuth::OnCredentials, this, false) != 0)
        m_auth = nullptr;
}

DigestAuth::~DigestAuth()
{
    mem_deref(m_auth);
}

int DigestAuth::Authenticate(const struct sip_msg* response)
{
    if (!m_auth)
        return ENOMEM;
    return sip_auth_authenticate(m_auth, response);
}

void DigestAuth::Reset()
{
    sip_auth_reset(m_auth);
}

int DigestAuth::OnCredentials(char** user, char** password, const char* realm, void* arg)
{
    auto* self = static_cast<DigestAuth*>(arg);
    if (!self->m_profile)
        return EAUTH;
    std::optional<DigestCredential> credential = self->m_profile->getDigestCredential(realm ? realm : "");
    if (!credential) {
        KQ_WARNING("DigestAuth: no credential for realm " << (realm ? realm : ""));
        return EAUTH;
    }
    int err = str_dup(user, credential->user.c_str());
    err |= str_dup(password, credential->password.c_str());
    return err;
}

}  // namespace sipusage
