// The profile of one identity.
#include "sip_usage/user_profile.h"

namespace sipusage {

void UserProfile::setDefaultFrom(const NameAddr& from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultFrom = from;
}

NameAddr UserProfile::getDefaultFrom() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_defaultFrom)
            return *m_defaultFrom;
    }
    if (auto base = std::dynamic_pointer_cast<UserProfile>(getBaseProfile()))
        return base->getDefaultFrom();
    NameAddr anonymous;
    NameAddr::Parse("<sip:anonymous@anonymous.invalid>", anonymous);
    return anonymous;
}

void UserProfile::setDigestCredential(const std::string& realm, const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DigestCredential& credential : m_credentials)
        if (credential.realm == realm) {
            credential.user = user;
            credential.password = password;
            return;
        }
    m_credentials.push_back(DigestCredential{realm, user, password});
}

void UserProfile::clearDigestCredentials()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credentials.clear();
}

std::optional<DigestCredential> UserProfile::getDigestCredential(const std::string& realm) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const DigestCredential& credential : m_credentials)
            if (credential.realm == realm)
                return credential;
        if (m_realmRequired)
            return std::nullopt;
        if (!m_credentials.empty())
            return m_credentials.front();
    }
    if (auto base = std::dynamic_pointer_cast<UserProfile>(getBaseProfile()))
        return base->getDigestCredential(realm);
    return std::nullopt;
}

void UserProfile::setDigestRealmRequired(bool required)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_realmRequired = required;
}

bool UserProfile::getDigestRealmRequired() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_realmRequired;
}

}  // namespace sipusage
