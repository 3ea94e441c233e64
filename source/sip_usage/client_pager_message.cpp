// Pager-mode MESSAGEs to one target.
#include "sip_usage/client_pager_message.h"

#include "core/log.h"
#include "sip_usage/client_pager_message_handler.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

std::shared_ptr<ClientPagerMessage> ClientPagerMessage::Create(UsageManager& manager,
                                                               std::shared_ptr<UserProfile> profile,
                                                               std::shared_ptr<AppDialogSet> dialogSet,
                                                               const NameAddr& target)
{
    return std::shared_ptr<ClientPagerMessage>(
        new ClientPagerMessage(manager, std::move(profile), std::move(dialogSet), target));
}

ClientPagerMessage::ClientPagerMessage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet, const NameAddr& target)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_target(target)
{
}

ClientPagerMessage::~ClientPagerMessage() = default;

void ClientPagerMessage::start(const SipMessage& request)
{
    m_template = request;
    std::string method;
    m_template.GetCSeq(m_cseq, method);
    --m_cseq;  // the first page takes the template's number
    m_auth = std::make_unique<DigestAuth>(getUserProfile());
    m_transaction = MakeCountingTransaction(*this, m_auth.get(), &ClientPagerMessage::OnResponse, &ClientPagerMessage::m_cseq);
}

void ClientPagerMessage::page(const MessageBody& body)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_queuedCount;
    }
    runOnSipThread<ClientPagerMessage>([body](ClientPagerMessage& self) {
        self.m_pages.push_back(body);
        self.SendNext();
    });
}

void ClientPagerMessage::SendNext()
{
    if (m_sending || m_pages.empty() || !m_transaction)
        return;
    SipMessage request = m_template;
    request.SetHeader("CSeq", std::to_string(++m_cseq) + " MESSAGE");
    m_pages.front().Into(request);
    m_sending = true;
    m_transaction->Send(request);
}

void ClientPagerMessage::OnResponse(const SipMessage& response)
{
    if (response.StatusCode() < 200)
        return;
    auto self = std::static_pointer_cast<ClientPagerMessage>(shared_from_this());
    m_sending = false;
    MessageBody body = m_pages.empty() ? MessageBody() : m_pages.front();
    if (!m_pages.empty())
        m_pages.pop_front();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queuedCount > 0)
            --m_queuedCount;
    }
    if (ClientPagerMessageHandler* handler = getManager().clientPagerMessageHandler()) {
        if (response.StatusCode() < 300)
            handler->onSuccess(ClientPagerMessageHandle(self), response);
        else
            handler->onFailure(ClientPagerMessageHandle(self), response, body);
    }
    if (!isTerminated())
        SendNext();
}

void ClientPagerMessage::end()
{
    runOnSipThread<ClientPagerMessage>([](ClientPagerMessage& self) { self.terminate(); });
}

size_t ClientPagerMessage::msgQueued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queuedCount;
}

void ClientPagerMessage::releaseResources()
{
    m_pages.clear();
    m_transaction.reset();
    m_auth.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queuedCount = 0;
}

}  // namespace sipusage
