// Digest credentials state of one usage: the realms challenged so far with
// their nonces, answered from the usage's profile.
#pragma once

#include <memory>

struct sip_auth;
struct sip_msg;

namespace sipusage {

class UserProfile;

// SIP thread only.
class DigestAuth {
public:
    explicit DigestAuth(std::shared_ptr<UserProfile> profile);
    DigestAuth(const DigestAuth&) = delete;
    DigestAuth& operator=(const DigestAuth&) = delete;
    ~DigestAuth();

    // Takes the challenges of a 401 or 407. 0 when every challenge can be
    // answered; EAUTH when a realm we already answered challenges again
    // without stale=true, or no credential exists; another error for a
    // challenge that cannot be read.
    int Authenticate(const struct sip_msg* response);
    // Forgets every realm and nonce, so the next challenge counts as a first one.
    void Reset();
    struct sip_auth* Raw() const { return m_auth; }

private:
    static int OnCredentials(char** user, char** password, const char* realm, void* arg);

    std::shared_ptr<UserProfile> m_profile;
    struct sip_auth* m_auth = nullptr;
};

}  // namespace sipusage
