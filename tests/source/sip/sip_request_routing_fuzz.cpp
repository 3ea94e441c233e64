// Fuzz target: outside text through the SIP manager's address parsing, and
// outside requests through its account matching.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"

namespace {

// One manager for the whole run (port 0: no transports), with accounts that
// every matching rule can reach.
SipCallManager& Manager()
{
    static CallManagerCallbacks table{};
    static std::unique_ptr<SipCallManager> manager = [] {
        Log::SetLevel(Log::None);
        auto made = std::make_unique<SipCallManager>(&table, "fuzz", 0, -1, -1, false, false);
        std::lock_guard<std::recursive_mutex> lock(made->UsersMutex());
        const char* accounts[][2] = {{"alice", "example.com"}, {"bob", "pbx.test:5080"}, {"carol", "192.0.2.4"}};
        uint64_t id = 1;
        for (auto& account : accounts) {
            made->Users().emplace(id, SipUser(made->GetUsageManager(), made->GetMasterProfile(), id, account[0],
                                              "pw", "", account[1], account[0], true));
            ++id;
        }
        return made;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SipCallManager& manager = Manager();
    std::string text(reinterpret_cast<const char*>(data), size);
    char scheme[8];
    char user[16];
    SipCallManager::ParseSipUri(text.c_str(), scheme, sizeof scheme, user, sizeof user);
    if (std::unique_ptr<sipusage::SipMessage> request =
            sipusage::SipMessage::Parse(reinterpret_cast<const char*>(data), size)) {
        if (request->IsRequest()) {
            std::lock_guard<std::recursive_mutex> lock(manager.UsersMutex());
            manager.MatchUser(*request);
        }
    }
    return 0;
}
