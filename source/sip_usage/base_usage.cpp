// What every usage has.
#include "sip_usage/base_usage.h"

#include "sip_usage/app_dialog_set.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

namespace {

std::atomic<uint64_t> g_nextUsageId{1};

}  // namespace

BaseUsage::BaseUsage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                     std::shared_ptr<AppDialogSet> dialogSet)
    : m_manager(manager), m_id(g_nextUsageId.fetch_add(1)), m_profile(std::move(profile)),
      m_appDialogSet(std::move(dialogSet))
{
}

void BaseUsage::dispatchInDialog(std::unique_ptr<ServerTransaction> transaction)
{
    transaction->Respond(481, "Call/Transaction Does Not Exist");
}

void BaseUsage::postToSipThread(std::function<void()> job)
{
    m_manager.runOnSipThread(std::move(job));
}

void BaseUsage::terminate()
{
    if (m_terminated.exchange(true))
        return;
    // Keep this object alive until the end of the call that terminates it.
    std::shared_ptr<BaseUsage> self = shared_from_this();
    releaseResources();
    m_manager.forgetUsage(*this);
}

}  // namespace sipusage
