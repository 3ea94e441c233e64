// The profile of one identity: its From address and digest credentials on
// top of the general settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sip_usage/name_addr.h"
#include "sip_usage/profile.h"

namespace sipusage {

struct DigestCredential {
    std::string realm;
    std::string user;
    std::string password;
};

// Any thread; the inherited mutex guards the fields here too. Applications
// may derive from it to carry their own identifiers.
class UserProfile : public Profile {
public:
    explicit UserProfile(std::shared_ptr<Profile> base = nullptr) : Profile(std::move(base)) {}

    // From of requests made with this profile (the address of record of
    // registrations, subscriptions and publications). Default: falls through
    // to the base user profile, else "sip:anonymous@anonymous.invalid".
    void setDefaultFrom(const NameAddr& from);
    NameAddr getDefaultFrom() const;

    // Replaces the credential of that realm.
    void setDigestCredential(const std::string& realm, const std::string& user, const std::string& password);
    void clearDigestCredentials();
    // The credential of the realm; when no credential names the realm, the
    // first one (servers often use a realm other than the domain) unless
    // realms must match; none without credentials here or in the base user
    // profile.
    std::optional<DigestCredential> getDigestCredential(const std::string& realm) const;
    // Offer a credential only to a challenge of its own realm. Default: false.
    void setDigestRealmRequired(bool required);
    bool getDigestRealmRequired() const;

private:
    std::optional<NameAddr> m_defaultFrom;
    std::vector<DigestCredential> m_credentials;
    bool m_realmRequired = false;
};

}  // namespace sipusage
