// A request of ours outside any dialog.
#include "sip_usage/client_out_of_dialog_req.h"

#include "sip_usage/client_transaction.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/handles.h"
#include "sip_usage/out_of_dialog_handler.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

std::shared_ptr<ClientOutOfDialogReq> ClientOutOfDialogReq::Create(UsageManager& manager,
                                                                   std::shared_ptr<UserProfile> profile,
                                                                   std::shared_ptr<AppDialogSet> dialogSet)
{
    return std::shared_ptr<ClientOutOfDialogReq>(
        new ClientOutOfDialogReq(manager, std::move(profile), std::move(dialogSet)));
}

ClientOutOfDialogReq::ClientOutOfDialogReq(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                           std::shared_ptr<AppDialogSet> dialogSet)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet))
{
}

ClientOutOfDialogReq::~ClientOutOfDialogReq() = default;

void ClientOutOfDialogReq::end()
{
    runOnSipThread<ClientOutOfDialogReq>([](ClientOutOfDialogReq& self) { self.terminate(); });
}

void ClientOutOfDialogReq::sendInitialRequest(const SipMessage& request)
{
    m_method = request.Method();
    m_auth = std::make_unique<DigestAuth>(getUserProfile());
    std::weak_ptr<ClientOutOfDialogReq> weak = std::static_pointer_cast<ClientOutOfDialogReq>(shared_from_this());
    m_transaction = std::make_unique<ClientTransaction>(getManager(), getUserProfile(), m_auth.get(),
                                                        [weak](const SipMessage& response) {
                                                            if (auto self = weak.lock())
                                                                self->onResponse(response);
                                                        });
    m_transaction->Send(request);
}

void ClientOutOfDialogReq::onResponse(const SipMessage& response)
{
    if (response.StatusCode() < 200)
        return;
    auto self = std::static_pointer_cast<ClientOutOfDialogReq>(shared_from_this());
    terminate();
    if (OutOfDialogHandler* handler = getManager().outOfDialogHandler(m_method)) {
        if (response.StatusCode() < 300)
            handler->onSuccess(ClientOutOfDialogReqHandle(self), response);
        else
            handler->onFailure(ClientOutOfDialogReqHandle(self), response);
    }
}

void ClientOutOfDialogReq::releaseResources()
{
    m_transaction.reset();
    m_auth.reset();
}

}  // namespace sipusage
