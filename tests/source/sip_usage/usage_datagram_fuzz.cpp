// Feeds arbitrary datagrams to the usage manager's request and response
// handling, as if they had arrived over UDP: through the screen first.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/log.h"
#include "sip_usage/datagram_screen.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/server_pager_message.h"
#include "sip_usage/server_pager_message_handler.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/server_subscription_handler.h"
#include "sip_usage/usage_manager.h"

namespace {

// Takes every call with an answer that costs nothing to make, so that
// datagrams reach the session code too.
class AnsweringHandler : public sipusage::InviteSessionHandler {
public:
    void onNewSession(sipusage::ClientInviteSessionHandle, OfferAnswerType, const sipusage::SipMessage&) override {}
    void onNewSession(sipusage::ServerInviteSessionHandle handle, OfferAnswerType,
                      const sipusage::SipMessage&) override
    {
        m_server = handle;
    }
    void onFailure(sipusage::ClientInviteSessionHandle, const sipusage::SipMessage&) override {}
    void onEarlyMedia(sipusage::ClientInviteSessionHandle, const sipusage::SipMessage&,
                      const sipusage::MessageBody&) override
    {
    }
    void onProvisional(sipusage::ClientInviteSessionHandle, const sipusage::SipMessage&) override {}
    void onConnected(sipusage::ClientInviteSessionHandle, const sipusage::SipMessage&) override {}
    void onConnected(sipusage::InviteSessionHandle, const sipusage::SipMessage&) override {}
    void onTerminated(sipusage::InviteSessionHandle, TerminatedReason, const sipusage::SipMessage*) override {}
    void onAnswer(sipusage::InviteSessionHandle, const sipusage::SipMessage&, const sipusage::MessageBody&) override
    {
    }
    void onOffer(sipusage::InviteSessionHandle handle, const sipusage::SipMessage&,
                 const sipusage::MessageBody& offer) override
    {
        handle->provideAnswer(offer);
        if (m_server.isValid())
            m_server->accept();
    }
    void onOfferRequired(sipusage::InviteSessionHandle handle, const sipusage::SipMessage&) override
    {
        handle->reject(488);
    }

private:
    sipusage::ServerInviteSessionHandle m_server;
};

// Accepts subscriptions and messages, so that datagrams reach those usages.
class Accepting : public sipusage::ServerSubscriptionHandler, public sipusage::ServerPagerMessageHandler {
public:
    void onNewSubscription(sipusage::ServerSubscriptionHandle handle, const sipusage::SipMessage&) override
    {
        handle->accept(202);
        handle->neutralNotify();
    }
    void onTerminated(sipusage::ServerSubscriptionHandle) override {}
    void onMessageArrived(sipusage::ServerPagerMessageHandle handle, const sipusage::SipMessage&) override
    {
        handle->accept();
    }
};

sipusage::UsageManager& Manager()
{
    static std::unique_ptr<sipusage::UsageManager> manager = [] {
        Log::SetLevel(Log::None);
        sipusage::UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        auto made = std::make_unique<sipusage::UsageManager>(std::make_shared<sipusage::MasterProfile>(), options);
        static AnsweringHandler handler;
        static Accepting accepting;
        made->setInviteSessionHandler(&handler);
        made->addServerSubscriptionHandler("presence", &accepting);
        made->setServerPagerMessageHandler(&accepting);
        made->start();
        made->addTransport(sipusage::TransportType::Udp, 0);
        return made;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The way a UDP socket's datagrams take: what the screen drops never reaches the reader.
    if (!sipusage::MayBeSipDatagram(data, size))
        return 0;
    // Answers go to the discard port: nothing listens, nothing comes back.
    Manager().injectDatagram(data, size, "127.0.0.1", 9);
    return 0;
}
