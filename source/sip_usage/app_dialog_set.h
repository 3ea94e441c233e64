// The application's object for one dialog set: the requests and dialogs that
// grew from one INVITE, SUBSCRIBE, REGISTER or PUBLISH. Applications derive
// from it to keep their own data with the usages.
#pragma once

#include <memory>
#include <mutex>

namespace sipusage {

class SipMessage;
class UserProfile;
class UsageManager;

// Made on any thread; m_mutex guards the profile and the manager, which are
// set once before the dialog set is used. end() may be called on any thread.
class AppDialogSet {
public:
    AppDialogSet() = default;
    explicit AppDialogSet(std::shared_ptr<UserProfile> profile) : m_profile(std::move(profile)) {}
    AppDialogSet(const AppDialogSet&) = delete;
    AppDialogSet& operator=(const AppDialogSet&) = delete;
    virtual ~AppDialogSet() = default;

    // Chooses the profile that answers `request`, which creates this dialog
    // set from outside. Default: the profile given at construction, else the
    // manager's master profile.
    virtual std::shared_ptr<UserProfile> selectUASUserProfile(const SipMessage& request);

    std::shared_ptr<UserProfile> getUserProfile() const;
    // Ends every usage of the dialog set: cancels an INVITE not yet answered,
    // ends sessions and subscriptions, drops a REGISTER not yet answered.
    void end();

private:
    friend class UsageManager;
    friend class BaseUsage;

    mutable std::mutex m_mutex;
    std::shared_ptr<UserProfile> m_profile;
    UsageManager* m_manager = nullptr;
};

}  // namespace sipusage
