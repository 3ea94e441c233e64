// A pager-mode MESSAGE that arrived, until it is answered.
#pragma once

#include <memory>

#include "sip_usage/server_request_usage.h"

namespace sipusage {

class ServerPagerMessageHandler;
class ServerTransaction;

// See BaseUsage for threads. The usage ends with its response.
class ServerPagerMessage : public ServerRequestUsage {
public:
    static std::shared_ptr<ServerPagerMessage> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                      std::unique_ptr<ServerTransaction> transaction);
    ~ServerPagerMessage() override;

    // Any thread.
    void reject(int statusCode);

    // SIP thread: hands the MESSAGE to `handler` and waits at most 30 s for an answer.
    void dispatch(ServerPagerMessageHandler* handler);

private:
    ServerPagerMessage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> transaction);
};

}  // namespace sipusage
