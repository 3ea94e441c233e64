// DTMF on SIP calls: keys sent as telephone events or in INFO requests, and
// the INFO requests peers send us.
#include <cstdlib>

#include "core/log.h"
#include "presence/sip_kpml_handler.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/dtmf_relay_contents.h"
#include "sip_usage/invite_session.h"

namespace {

constexpr int kFlushKey = 16;
// The DTMF modes of an account (and so of its calls).
constexpr int kDtmfRfc2833 = 1;
constexpr int kDtmfInfo = 2;
// The tone length an INFO announces: long enough for any receiver to detect
// a key, as a key held briefly on a desk phone.
constexpr uint32_t kInfoDtmfDurationMs = 250;
// What the KPML side gets for the flush request: a byte no key has.
constexpr char kKpmlFlush = 8;

}  // namespace

char SipCallManager::DtmfKeyToKpmlKey(int key)
{
    if (key >= 0 && key <= 9)
        return static_cast<char>('0' + key);
    if (key == 10)
        return '*';
    if (key == 11)
        return '#';
    if (key >= 12 && key <= 15)
        return static_cast<char>('A' + key - 12);
    if (key == kFlushKey)
        return kKpmlFlush;
    KQ_WARNING("DtmfKeyToKpmlKey: unknown dtmf " << key);
    return '*';
}

long SipCallManager::CallSendDtmf(uint64_t handle, int key)
{
    // Not a key: nothing goes anywhere, not even a "*" to the KPML side.
    if (key < 0 || key > kFlushKey)
        return -2;
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    if (call->IsKpmlEnabled())
        m_kpmlHandler.KeyPress(handle, DtmfKeyToKpmlKey(key));
    if (key == kFlushKey) {
        SendNotification(EVENT_CALL_DTMF_SENT, *call, 0);
        return 0;
    }
    switch (call->GetDtmfMode()) {
    case kDtmfInfo: {
        const sipusage::InviteSessionHandle& session = call->GetInviteSession();
        if (!session.isValid() || !session->isConnected())
            return -2;
        try {
            session->info(sipusage::DtmfRelayContents(static_cast<uint32_t>(key), kInfoDtmfDurationMs).Encode());
        } catch (const BaseException& e) {
            SendError(e);
            return -2;
        }
        return 0;  // EVENT_CALL_DTMF_SENT follows the answer
    }
    case kDtmfRfc2833: {
        const int result = call->SendRtpDtmf(key);
        if (result == 0)
            SendNotification(EVENT_CALL_DTMF_SENT, *call, 0);
        return result;
    }
    default:
        return -2;
    }
}

void SipCallManager::onInfo(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& info)
{
    Guarded("onInfo", [&] {
        const std::string* length = info.Header("Content-Length");
        if (!length || std::strtoul(length->c_str(), nullptr, 10) == 0 || info.Body().empty()) {
            handle->acceptNIT(200);
            return;
        }
        const sipusage::MessageBody body = sipusage::MessageBody::Of(info);
        if (!sipusage::DtmfRelayContents::IsOfType(body)) {
            handle->rejectNIT(488);
            return;
        }
        const sipusage::DtmfRelayContents dtmf = sipusage::DtmfRelayContents::Parse(body.data);
        KQ_INFO("SIP INFO DTMF Signal= " << dtmf.GetSignal() << " Duration= " << dtmf.GetDuration());
        handle->acceptNIT(200);
    });
}

void SipCallManager::onInfoSuccess(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response)
{
    (void)response;
    Guarded("onInfoSuccess", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        if (SipCall* call = FindCallBySession(handle))
            SendNotification(EVENT_CALL_DTMF_SENT, *call, 0);
    });
}

void SipCallManager::onInfoFailure(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response)
{
    (void)response;
    Guarded("onInfoFailure", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        if (SipCall* call = FindCallBySession(handle))
            SendNotification(EVENT_CALL_DTMF_SENT, *call, -2);
    });
}
