// Feeds arbitrary datagrams to the usage manager's request and response
// handling, as if they had arrived over UDP.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "log.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_invite_session.h"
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

sipusage::UsageManager& Manager()
{
    static std::unique_ptr<sipusage::UsageManager> manager = [] {
        Log::SetLevel(Log::None);
        sipusage::UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        auto made = std::make_unique<sipusage::UsageManager>(std::make_shared<sipusage::MasterProfile>(), options);
        static AnsweringHandler handler;
        made->setInviteSessionHandler(&handler);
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
