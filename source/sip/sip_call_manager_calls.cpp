// Outgoing SIP calls: the target, the call object with its ports, address and
// offer, the INVITE, and the binding of the session its INVITE creates.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "codecs/audio_codecs.h"
#include "core/local_ip_for_destination.h"
#include "core/log.h"
#include "core/unique_id_generator.h"
#include "sip/dialled_text_mask.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip/stun_server.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"

namespace {

// The port the local address is looked up towards; only the route matters.
constexpr uint16_t kRouteProbePort = 8000;

// Any value other than TLS or TCP becomes "UDP". CallCreate puts the text in the transport
// parameter of both the request URI and the first Contact.
const char* TransportText(int transport)
{
    switch (transport) {
    case SipUser::kTransportTls: return "TLS";
    case SipUser::kTransportTcp: return "TCP";
    default: return "UDP";
    }
}

}  // namespace

// Gives null for a call that is not a SipCall. The pointer stays owned by the call table, so use
// it only while m_callsMutex is held.
SipCall* SipCallManager::FindSipCall(uint64_t handle)
{
    return dynamic_cast<SipCall*>(FindCall(handle));
}

// Hands the lock out with the call, so the pointer stays good for as long as the caller keeps the
// result. While the manager is not running both are empty; for an unknown handle the lock is held
// but the call is null, so callers must test the call.
SipCallManager::LockedCall SipCallManager::LockRunningCall(uint64_t handle)
{
    if (!m_running.load())
        return {};
    std::unique_lock<std::recursive_mutex> calls(m_callsMutex);
    SipCall* call = FindSipCall(handle);
    return {std::move(calls), call};
}

SipCall* SipCallManager::FindCallByCallId(std::string_view callId)
{
    if (callId.empty())
        return nullptr;
    for (auto& [handle, call] : m_calls) {
        auto* sipCall = dynamic_cast<SipCall*>(call.get());
        if (sipCall && sipCall->GetCallId() == callId)
            return sipCall;
    }
    return nullptr;
}

// Goes from session id to call handle to call. Since m_sessions stores handles and not pointers,
// an entry that outlives its call gives null here, not a dangling pointer.
SipCall* SipCallManager::FindCallBySession(const sipusage::InviteSessionHandle& session)
{
    auto it = m_sessions.find(session.getId());
    if (!session || it == m_sessions.end())
        return nullptr;
    return FindSipCall(it->second);
}

// Port 0 means "none held", so this works on a call with one port, both or neither, and calling it
// twice is harmless.
void SipCallManager::ReleaseCallPorts(SipCall& call)
{
    // The mapping's socket holds the port: it goes before the port is free again.
    DropCallStunEntry(call);
    if (call.GetAudioPort() != 0)
        m_rtpPorts.Release(call.GetAudioPort());
    if (call.GetVideoPort() != 0)
        m_rtpPorts.Release(call.GetVideoPort());
    // A port given back once must not be given back again after another call took it.
    call.SetAudioPort(0);
    call.SetVideoPort(0);
}

int SipCallManager::BuildLocalOffer(SipCall* call, bool currentCodecFirst)
{
    if (!call)
        return -2;
    std::list<int> codecs;
    User* account = call->GetUser();
    // An account's own codec list replaces the manager's; the two are never merged.
    if (account && account->HasCodecs())
        account->CopyCodecs(codecs);
    else
        codecs = GetCodecs();
    const int current = call->GetCodec();
    // Moves the codec in use to the front without adding one the list lacks: with current 0, {8,
    // 0, 18} becomes {0, 8, 18}, while {8, 18} stays as it is.
    if (currentCodecFirst && !codecs.empty() && codecs.front() != current &&
        std::find(codecs.begin(), codecs.end(), current) != codecs.end()) {
        codecs.remove(current);
        codecs.push_front(current);
    }
    call->BuildSdp(GetSdpSessionName(), GetSdpOriginUser(), GetSdpUri(), GetSdpEmail(), codecs);
    return 0;
}

// Returns 0 once the INVITE is handed to the stack, else -2 with handleOut untouched. Until then
// only the local pointer owns the call, so every failure exit after the ports are requested must
// release them itself.
long SipCallManager::CallCreate(uint64_t accountId, const char* target, uint64_t* handleOut, bool fax,
                                std::unique_ptr<SipCall::FaxPages> faxPages, bool video,
                                const std::vector<CIFResolution>& pictureSizes, int videoBitRate)
{
    if (!target || !m_running.load() || !m_dum)
        return -2;
    const std::string dialled(target);
    KQ_INFO("CallCreate: parsing " << MaskDialledPassword(dialled));
    sipusage::NameAddr address;
    // Tries the name-addr form first, then a bare URI. Failing both is no error: the text is later
    // taken as a number or name at the account's domain.
    bool parsed = sipusage::NameAddr::Parse(dialled, address) && !address.IsWildcard() && address.Uri().IsSip();
    if (!parsed) {
        KQ_DEBUG("CallCreate: AOR parse failed");
        sipusage::SipUri uri;
        parsed = sipusage::SipUri::Parse(dialled, uri) && uri.IsSip();
        if (parsed)
            address = sipusage::NameAddr(uri);
        else
            KQ_DEBUG("CallCreate: Uri parse failed");
    }
    // A password in the target would travel in clear to every hop and into
    // every log of the request (RFC 3261 19.1.1 advises against it): the
    // call goes to the address without it.
    if (parsed)
        address.Uri().SetPassword("");

    // Locks are taken calls first, then users. Both are held past the send until the call is in
    // m_calls, so onNewSession on another thread cannot search for the call before it is there.
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    SipUser* user = FindUser(accountId);
    if (!user) {
        KQ_INFO("CallCreate: user " << accountId << " not found");
        return -2;
    }
    const uint64_t handle = UniqueIDGenerator::NextId();
    auto call = std::make_unique<SipCall>(user, handle, &m_eventQueue);
    call->SetMediaCloser(&m_mediaCloser);

    // This may already supply ports, which is why the pool is asked below only for those still 0.
    TakeReadyStunPorts(*user, *call, video);
    if (call->GetAudioPort() == 0) {
        // An exhausted pool refuses the call: an offer with port 0 would tell the
        // peer we decline the audio before it was ever offered (RFC 3264 8.2).
        call->SetAudioPort(m_rtpPorts.Allocate());
        if (call->GetAudioPort() == 0) {
            KQ_WARNING("CallCreate: no free RTP port");
            ReleaseCallPorts(*call);
            return -2;
        }
        uint32_t received = 0;
        if (user->GetUseRportAddress() && user->GetReceivedAddress(received)) {
            KQ_INFO("CallCreate: using rport received address for RTP");
            // Pairs the received address with the local port number, so it counts on the port
            // being the same on the outside.
            call->SetMappedAudio(received, call->GetAudioPort());
        }
    }
    if (video && call->GetVideoPort() == 0) {
        call->SetVideoPort(m_rtpPorts.Allocate());
        if (call->GetVideoPort() == 0) {
            KQ_WARNING("CallCreate: no free RTP port for video");
            ReleaseCallPorts(*call);
            return -2;
        }
    }
    // The lookup works in network byte order while the account and the call use host order, hence
    // both conversions. The audio port must be settled first, as it is an argument.
    call->SetLocalAddress(
        ntohl(GetLocalIpForDestination(htonl(user->GetServerAddress()), kRouteProbePort, call->GetAudioPort())));

    // Pages passed without both the switch and the request for fax are dropped when this method
    // returns.
    if (m_faxEnabled.load() && fax) {
        call->SetOutgoingFax(true);
        call->SetFaxFileName("");
        call->SetFaxPages(std::move(faxPages));
    }
    call->SetDtmfMode(user->GetDtmfMode());
    if (user->IsKpmlEnabled())
        call->SetKpmlEnabled(true);
    call->SetSrtpMode(user->GetSrtpMode());
    // The key must exist before the offer is built below.
    if (call->GetSrtpMode() == 1)
        call->NewSrtpKey();
    call->SetMediaDscp(m_rtpDscp.load());
    call->SetSignalDscp(m_signalDscp.load());
    if (video)
        call->SetVideoParams(pictureSizes, videoBitRate, m_frameCallback.load());

    try {
        BuildLocalOffer(call.get(), false);
        const sipusage::MessageBody offer = call->LocalSdpBody();
        call->Outgoing(dialled.c_str());

        if (!parsed) {
            // A number or name dialled on an account of domain D calls it at D.
            sipusage::SipUri uri;
            // Only scheme and domain are parsed; the dialled part is set afterwards. With scheme
            // sip and domain D, dialling 100 gives sip:100@D.
            if (!sipusage::SipUri::Parse(user->GetUriScheme() + ":" + user->GetDomain(), uri)) {
                KQ_WARNING("CallCreate: the account's domain does not make a URI");
                ReleaseCallPorts(*call);
                return -2;
            }
            uri.SetUser(DialledUserPart(RemoveDialledPassword(dialled)));
            address = sipusage::NameAddr(uri);
        }
        const char* transport = TransportText(user->GetTransport());
        // Replaces a transport given in the dialled target, so the account's setting wins.
        address.Uri().Params().Set("transport", transport);
        call->SetRemoteUser(address.Uri().User());

        user->UpdateContact();
        auto dialogSet = std::make_shared<VlmAppDialogSet>(user->GetProfile());
        std::shared_ptr<sipusage::SipMessage> invite =
            m_dum->makeInviteSession(address, user->GetProfile(), offer, dialogSet);
        invite->SetRequestUri(address.Uri().ToString());
        // These are parsed copies, so the changed first entry has to be written back. Removing the
        // header and adding all values again keeps further contacts in their order.
        std::vector<sipusage::NameAddr> contacts = invite->Contacts();
        if (!contacts.empty()) {
            contacts.front().Uri().Params().Set("transport", transport);
            std::vector<std::string> values = invite->HeaderValues("Contact");
            values.front() = contacts.front().ToString();
            invite->RemoveHeader("Contact");
            for (const std::string& value : values)
                invite->AddHeader("Contact", value);
        }
        // onNewSession finds the call by this id.
        call->SetCallId(invite->CallId());
        call->SetDialogSet(dialogSet);
        if (call->IsKpmlEnabled()) {
            const std::string* events = invite->Header("Allow-Events");
            // An existing list is extended, "refer" becoming "refer, kpml"; an absent or empty one
            // becomes "kpml".
            invite->SetHeader("Allow-Events", events && !events->empty() ? *events + ", kpml" : std::string("kpml"));
            // The remote tag is empty because nobody has answered yet.
            m_kpmlHandler.AddCall(handle, sipusage::DialogId{invite->CallId(), invite->FromTag(), ""}, address.Uri());
        }
        m_dum->send(invite);
    } catch (const BaseException& e) {
        KQ_WARNING("CallCreate: sip error");
        SendError(e);
        ReleaseCallPorts(*call);
        return -2;
    }

    if (handleOut)
        *handleOut = handle;
    // The reference stays valid after the move, since only ownership passes to the map and the
    // object stays where it is.
    SipCall& placed = *call;
    m_calls[handle] = std::move(call);
    SendNotification(EVENT_CALL_CREATED, placed);
    return 0;
}

void SipCallManager::onNewSession(sipusage::ClientInviteSessionHandle handle,
                                  sipusage::InviteSessionHandler::OfferAnswerType type,
                                  const sipusage::SipMessage& response)
{
    (void)type;
    Guarded("onNewSession", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        // Only the call whose own INVITE made this dialog takes it: handing a
        // stranger's dialog to another call would let one peer's answers
        // steer a call to someone else.
        SipCall* call = FindCallByCallId(response.CallId());
        if (!call)
            return;
        // The first dialog keeps the call: when a forked INVITE yields a second one with the same
        // Call-ID, it is ignored.
        if (call->GetInviteSession() && call->GetInviteSession().getId() != handle.getId())
            return;
        sipusage::InviteSessionHandle session(handle);
        call->SetInviteSession(session);
        // The reverse entry that FindCallBySession reads.
        m_sessions[session.getId()] = call->GetHandle();
        RegisterKpml(*call);
    });
}

// Ends the signalling in the way the state calls for, then frees ports and call. Returns -2 for an
// unknown handle or a stopped manager, 0 if the call vanished on the way, else the result of
// Hangup.
long SipCallManager::CallHangup(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    const int state = call->GetState();
    try {
        sipusage::InviteSessionHandle session = call->GetInviteSession();
        if (state > CALL_EARLY_MEDIA) {
            if (session.isValid())
                session->end();
        } else if (call->GetDialogSet()) {
            // Tested before the session, because a provisional response can already have given an
            // unanswered outgoing call a session.
            call->GetDialogSet()->end();  // cancels our INVITE not yet answered
        } else if (session.isValid()) {
            if (state == CALL_INCOMING || state == CALL_ALERTING)
                session->reject(486);
            else
                session->end();
        }
    } catch (const BaseException& e) {
        // Reported only: the local cleanup below still runs, so a stack error does not keep the
        // ports or the call.
        SendError(e);
    }
    // The stack may have ended the call meanwhile.
    call = FindSipCall(handle);
    if (!call)
        return 0;
    const int result = call->Hangup();
    // Must precede RemoveCall, after which the call can no longer be used.
    ReleaseCallPorts(*call);
    RemoveCall(handle);
    return result;
}
