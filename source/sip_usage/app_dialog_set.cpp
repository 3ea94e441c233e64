// The application's object for one dialog set.
#include "sip_usage/app_dialog_set.h"

#include "sip_usage/base_usage.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

std::shared_ptr<UserProfile> AppDialogSet::selectUASUserProfile(const SipMessage& request)
{
    (void)request;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_profile)
        return m_profile;
    return m_manager ? m_manager->getMasterProfile() : nullptr;
}

std::shared_ptr<UserProfile> AppDialogSet::getUserProfile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_profile;
}

void AppDialogSet::end()
{
    UsageManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        manager = m_manager;
    }
    if (manager)
        manager->endDialogSet(this);
}

}  // namespace sipusage
