// Feeds arbitrary datagrams to the usage manager's request and response
// handling, as if they had arrived over UDP.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "log.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"

namespace {

sipusage::UsageManager& Manager()
{
    static std::unique_ptr<sipusage::UsageManager> manager = [] {
        Log::SetLevel(Log::None);
        sipusage::UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        auto made = std::make_unique<sipusage::UsageManager>(std::make_shared<sipusage::MasterProfile>(), options);
        made->start();
        made->addTransport(sipusage::TransportType::Udp, 0);
        return made;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Answers go to the discard port: nothing listens, nothing comes back.
    Manager().injectDatagram(data, size, "127.0.0.1", 9);
    return 0;
}
