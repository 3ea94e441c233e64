// Fuzz target: outside answers to REGISTER through the registration
// handlers of the SIP manager, in every state an account can be in when an
// answer arrives (rport on, so the Via's received and rport are read too).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/callback_defaults.h"
#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"

namespace {

constexpr uint64_t kAccount = 1;

// One manager for the whole run (port 0: no transports). The account has no
// stack, so that retries and rebinding send nothing and stay deterministic.
SipCallManager& Manager()
{
    static CallManagerCallbacks table{};
    static std::unique_ptr<SipCallManager> manager = [] {
        Log::SetLevel(Log::None);
        // The events go to the engine's empty defaults.
        table.version = CM_API_VERSION;
        FillDefaultCallbacks(&table);
        auto made = std::make_unique<SipCallManager>(&table, "fuzz", 0, -1, -1, false, false);
        std::lock_guard<std::recursive_mutex> lock(made->UsersMutex());
        auto [it, added] = made->Users().emplace(
            kAccount, SipUser(nullptr, made->GetMasterProfile(), kAccount, "alice", "pw", "", "example.com", "A", true));
        it->second.SetRportEnabled(true);
        return made;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<sipusage::SipMessage> response =
        sipusage::SipMessage::Parse(reinterpret_cast<const char*>(data), size);
    if (!response || !response->IsResponse())
        return 0;
    SipCallManager& manager = Manager();
    const sipusage::ClientRegistrationHandle none;
    for (int state = REG_UNREGISTERED; state <= REG_FAILED; ++state) {
        {
            std::lock_guard<std::recursive_mutex> lock(manager.UsersMutex());
            SipUser* user = manager.FindUser(kAccount);
            user->SetRegistrationState(state);
            user->SetRegistrationCallId(response->CallId());
            user->SetUnregisterRetryPending(state == REG_UNREGISTERING);
        }
        if (response->StatusCode() < 300)
            manager.onSuccess(none, *response);
        else
            manager.onFailure(none, *response);
        manager.onRemoved(none, *response);
        manager.onRequestRetry(none, static_cast<int>(size % 64) - 1, *response);
    }
    // Retry timers fire at once: the account has no stack and sends nothing.
    manager.ProcessTimers(1e300);
    manager.GetEventQueue().DispatchEvents();
    return 0;
}
