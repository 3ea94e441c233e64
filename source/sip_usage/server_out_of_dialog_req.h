// A request outside any dialog that a handler answers (OPTIONS, an
// unsolicited NOTIFY, MESSAGE without a pager handler, ...).
#pragma once

#include <memory>

#include "sip_usage/handles.h"
#include "sip_usage/server_request_usage.h"

namespace sipusage {

class OutOfDialogHandler;
class ServerTransaction;

// See BaseUsage for threads. The usage ends with its response.
class ServerOutOfDialogReq : public ServerRequestUsage {
public:
    static std::shared_ptr<ServerOutOfDialogReq> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                        std::shared_ptr<AppDialogSet> dialogSet,
                                                        std::unique_ptr<ServerTransaction> transaction);
    ~ServerOutOfDialogReq() override;

    // Any thread. A 405 names what we allow.
    void reject(int statusCode);
    // The standard answer to OPTIONS: 200 with Allow, Accept, Allow-Events, Supported.
    void answerOptions();

    // SIP thread: hands the request to `handler` and waits at most 30 s for an answer.
    void dispatch(OutOfDialogHandler* handler);

private:
    ServerOutOfDialogReq(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                         std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> transaction);
};

}  // namespace sipusage
