// A SIP manager without transports holding many accounts, for benchmarks
// that measure work growing with the account table.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "sip/sip_call_manager.h"

// Accounts 1..count: "user<i>" at "host<i>.example.com", each through
// `proxy` (empty: none). Logging is off so that it costs nothing measured.
inline std::unique_ptr<SipCallManager> SipManagerWithAccounts(CallManagerCallbacks* table, int count,
                                                              const std::string& proxy)
{
    Log::SetLevel(Log::None);
    auto manager = std::make_unique<SipCallManager>(table, "bench", 0, -1, -1, false, false);
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    for (int i = 1; i <= count; ++i) {
        const std::string user = "user" + std::to_string(i);
        manager->Users().emplace(i, SipUser(manager->GetUsageManager(), manager->GetMasterProfile(), i, user, "pw",
                                            proxy, "host" + std::to_string(i) + ".example.com", user, true));
    }
    return manager;
}
