// Incoming SIP calls: the call a new INVITE makes (for the account it is
// meant for, or a temporary one), its takeover of another call by Replaces,
// and the GUI's answers: ringing, accept and reject.
#include <arpa/inet.h>

#include <optional>

#include "codecs/audio_codecs.h"
#include "core/local_ip_for_destination.h"
#include "core/log.h"
#include "core/unique_id_generator.h"
#include "sdp/sdp_contents.h"
#include "sip/call_info_answer_after.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"

namespace {

// The port the local address is looked up towards; only the route matters.
constexpr uint16_t kRouteProbePort = 8000;
// Refusals of an INVITE that cannot become a call.
constexpr int kTemporarilyUnavailable = 480;
constexpr int kServerError = 500;
constexpr int kBusyHere = 486;
// Causes of an accept that cannot go through.
constexpr int kCallerGone = 487;
constexpr int kNotAcceptable = 488;
// The status (and cause) of a takeover whose media cannot start.
constexpr int kMediaFailure = 500;
// The display name of the account made for a caller that matches none.
constexpr const char* kTemporaryAccountName = "UNREAL";

// The INVITE offers video: a video port is taken only then.
bool OffersVideo(const sipusage::SipMessage& invite)
{
    if (invite.ContentType() != "application/sdp" || invite.Body().empty())
        return false;
    std::optional<SdpContents> offer = SdpContents::Parse(invite.Body().data(), invite.Body().size());
    if (!offer)
        return false;
    for (const SdpMedium& medium : offer->Media())
        if (sipusage::EqualsNoCase(medium.Name(), "video") && medium.Port() != 0)
            return true;
    return false;
}

// Where an INVITE came from, address and port: callers behind one address
// (a proxy's other users, a NAT's) are not all cut off by one of them.
std::string SourceOf(const sipusage::SipMessage& invite)
{
    return invite.Source().address + ":" + std::to_string(invite.Source().port);
}

bool Ringing(const Call& call)
{
    return call.GetState() == CALL_INCOMING || call.GetState() == CALL_ALERTING;
}

// Same user and host (and port, when both name one): two URIs of one party,
// whatever parameters either carries.
bool SameParty(const sipusage::SipUri& a, const sipusage::SipUri& b)
{
    return !a.Host().empty() && a.User() == b.User() && sipusage::EqualsNoCase(a.Host(), b.Host()) &&
           (a.Port() == 0 || b.Port() == 0 || a.Port() == b.Port());
}

}  // namespace

std::shared_ptr<sipusage::ServerInviteSession> SipCallManager::ServerSession(const SipCall& call)
{
    return std::dynamic_pointer_cast<sipusage::ServerInviteSession>(call.GetInviteSession().lock());
}

sMessageData_tag* SipCallManager::MakeCallEvent(ApplEventType type, const Call& call, sMessageData_tag* record,
                                                int extra)
{
    if (!record)
        record = new sMessageData_tag();
    record->type = type;
    record->a1 = call.GetHandle();
    record->a2 = call.GetUserId();
    record->a3 = cell::Text(call.GetRemoteParty());
    record->a4 = cell::Text(call.GetRemoteUser());
    record->a5 = cell::Text(call.GetRemoteUri());
    record->a6 = cell::Text(call.GetCalledUser());
    record->a9 = 3;
    record->a10 = static_cast<uint32_t>(extra);
    return record;
}

size_t SipCallManager::RingingCallsFrom(const std::string& source)
{
    size_t count = 0;
    for (const auto& [handle, call] : m_calls) {
        const auto* sipCall = dynamic_cast<const SipCall*>(call.get());
        count += sipCall && Ringing(*sipCall) && sipCall->GetSourceAddress() == source;
    }
    return count;
}

size_t SipCallManager::RingingCallsOf(uint64_t accountId)
{
    size_t count = 0;
    for (const auto& [handle, call] : m_calls) {
        const auto* sipCall = dynamic_cast<const SipCall*>(call.get());
        count += sipCall && Ringing(*sipCall) && !sipCall->GetSourceAddress().empty() &&
                 sipCall->GetUserId() == accountId;
    }
    return count;
}

void SipCallManager::EndUnansweredCalls(double nowMs)
{
    std::unique_lock<std::recursive_mutex> calls(m_callsMutex, std::try_to_lock);
    if (!calls.owns_lock())
        return;
    for (const auto& [handle, call] : m_calls) {
        auto* sipCall = dynamic_cast<SipCall*>(call.get());
        if (!sipCall || !Ringing(*sipCall) || sipCall->GetRingingSince() <= 0 ||
            nowMs - sipCall->GetRingingSince() < kRingingTimeoutMs)
            continue;
        std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(*sipCall);
        if (!server)
            continue;
        KQ_INFO("EndUnansweredCalls: call " << handle << " rang " << (nowMs - sipCall->GetRingingSince()) / 1000
                                            << " s unanswered; it ends with " << kTemporarilyUnavailable);
        // Asked once; the session's end removes the call and tells the GUI
        // as the caller's cancel would have.
        sipCall->SetRingingSince(0);
        server->reject(kTemporarilyUnavailable);
    }
}

std::optional<double> SipCallManager::NextCallDeadlineMs(double nowMs)
{
    std::unique_lock<std::recursive_mutex> calls(m_callsMutex, std::try_to_lock);
    if (!calls.owns_lock())
        return nowMs + kBusyCallsRetryMs;
    std::optional<double> due;
    auto consider = [&](double at) {
        if (!due || at < *due)
            due = at;
    };
    for (const auto& [handle, call] : m_calls) {
        const auto* sipCall = dynamic_cast<const SipCall*>(call.get());
        if (!sipCall)
            continue;
        if (Ringing(*sipCall) && sipCall->GetRingingSince() > 0)
            consider(sipCall->GetRingingSince() + kRingingTimeoutMs);
        if (sipCall->HasRefer())
            consider(sipCall->GetReferArrived() + kReferAnswerTimeoutMs);
    }
    return due;
}

size_t SipCallManager::UnknownUserCalls()
{
    size_t count = 0;
    for (const auto& [handle, call] : m_calls) {
        const SipUser* user = call ? FindUser(call->GetUserId()) : nullptr;
        count += user && !user->GetMatchingFlag();
    }
    return count;
}

bool SipCallManager::MayReplace(const SipCall& replaced, const sipusage::SipMessage& invite)
{
    sipusage::NameAddr from;
    if (!invite.GetFrom(from))
        return false;
    sipusage::NameAddr peer;
    if (std::shared_ptr<sipusage::InviteSession> session = replaced.GetInviteSession().lock())
        peer = session->peerAddr();
    // The peer itself (a call picked up on another of its devices). A
    // Referred-By naming the peer is no such proof: anybody can write it
    // unless it is signed (RFC 3892 only mentions S/MIME for that).
    if (SameParty(from.Uri(), peer.Uri()))
        return true;
    // A target one of our own calls referred.
    for (const auto& [handle, call] : m_calls) {
        const auto* sipCall = dynamic_cast<const SipCall*>(call.get());
        if (sipCall && sipCall->GetTransferState() != SipCall::kTransferNone &&
            SameParty(sipCall->GetTransferTarget().Uri(), from.Uri()))
            return true;
    }
    return false;
}

uint64_t SipCallManager::FindReplacedCall(const sipusage::SipMessage& invite)
{
    const std::string* replaces = invite.Header("Replaces");
    if (!replaces || !m_dum)
        return SipCall::kNoCall;
    sipusage::InviteSessionHandle session = m_dum->findInviteSession(*replaces);
    if (!session.isValid())
        return SipCall::kNoCall;
    KQ_INFO("INVITE with Replaces for a valid session (Attended transfer to us)");
    SipCall* call = FindCallBySession(session);
    if (!call)
        return SipCall::kNoCall;
    sipusage::NameAddr from;
    invite.GetFrom(from);
    KQ_INFO("Call replace request for " << call->GetRemoteParty() << " from " << from.Uri().Aor());
    // An unanswered call of ours is nobody's to take over (RFC 3891 3), and
    // a stranger who learnt the dialog's identifiers may not take a call.
    if (call->GetState() == CALL_INCOMING || call->GetState() == CALL_ALERTING || !MayReplace(*call, invite)) {
        KQ_WARNING("Replaces refused for call " << call->GetHandle() << ": taken as a new call");
        return SipCall::kNoCall;
    }
    return call->GetHandle();
}

int SipCallManager::TakeIncomingCall(const sipusage::ServerInviteSessionHandle& session,
                                     const sipusage::SipMessage& invite, double arrived, bool offerFollows)
{
    // An offer that does not read could only be refused once the GUI rang:
    // it is refused now, and nothing rings.
    if (!invite.Body().empty() && invite.ContentType() == "application/sdp") {
        std::string error;
        if (!SdpContents::Parse(invite.Body().data(), invite.Body().size(), &error)) {
            KQ_INFO("onNewSession: offer refused before ringing: " << error);
            return kNotAcceptable;
        }
    }
    const uint64_t replaced = FindReplacedCall(invite);

    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    SipUser* user = MatchUser(invite);
    const bool unknown = !user || !user->GetMatchingFlag();
    // A caller that a temporary account serves is still a stranger to the
    // GUI: it gets no account id and no say in answering (answer-after).
    const ApplEventType type = unknown ? EVENT_INCOMING_CALL_UNKNOWN_USER : EVENT_INCOMING_CALL;
    if (unknown && replaced == SipCall::kNoCall && UnknownUserCalls() >= kMaxUnknownUserCalls) {
        KQ_WARNING("onNewSession: " << kMaxUnknownUserCalls << " calls of unknown users ring already; refusing "
                                    << invite.Brief());
        return kTemporarilyUnavailable;
    }
    if (replaced == SipCall::kNoCall) {
        const std::string source = SourceOf(invite);
        if (RingingCallsFrom(source) >= kMaxRingingCallsPerSource) {
            KQ_WARNING("onNewSession: " << kMaxRingingCallsPerSource << " calls from " << source
                                        << " ring already; refusing " << invite.Brief());
            return kBusyHere;
        }
        if (user && RingingCallsOf(user->GetId()) >= kMaxRingingCallsPerAccount) {
            KQ_WARNING("onNewSession: " << kMaxRingingCallsPerAccount << " calls of account " << user->GetId()
                                        << " ring already; refusing " << invite.Brief());
            return kBusyHere;
        }
    }
    sipusage::NameAddr to;
    invite.GetTo(to);
    uint64_t madeAccount = SipCall::kNoCall;
    if (!user) {
        const long id = InternalAddUser(to.Uri().User().c_str(), "", "", to.Uri().Host().c_str(),
                                        kTemporaryAccountName, false);
        user = id == -1 ? nullptr : FindUser(static_cast<uint64_t>(id));
        if (!user) {
            KQ_WARNING("onNewSession: no account for " << to.Uri().ToString());
            return kServerError;
        }
        madeAccount = user->GetId();
        std::lock_guard<std::recursive_mutex> stun(m_stunMutex);
        user->SetStunServer(m_defaultStunServer);
    }

    const uint64_t handle = UniqueIDGenerator::NextId();
    auto call = std::make_unique<SipCall>(user, session, handle, &m_eventQueue);
    call->SetMediaCloser(&m_mediaCloser);
    int refusal = kServerError;
    try {
        refusal =
            SetUpIncomingCall(std::move(call), session, invite, *user, replaced, type, unknown, arrived, offerFollows);
    } catch (...) {
        // Nothing of a call that never came about may stay behind.
        if (madeAccount != SipCall::kNoCall)
            RemoveUser(madeAccount);
        throw;
    }
    if (refusal != 0 && madeAccount != SipCall::kNoCall)
        RemoveUser(madeAccount);
    return refusal;
}

int SipCallManager::SetUpIncomingCall(std::unique_ptr<SipCall> call,
                                      const sipusage::ServerInviteSessionHandle& session,
                                      const sipusage::SipMessage& invite, SipUser& user, uint64_t replaced,
                                      ApplEventType type, bool unknown, double arrived, bool offerFollows)
{
    struct PortGuard {
        SipCallManager& manager;
        SipCall* call;
        ~PortGuard()
        {
            if (call)
                manager.ReleaseCallPorts(*call);
        }
    } ports{*this, call.get()};
    int answerAfter = kNoAnswerAfter;
    if (replaced == SipCall::kNoCall) {
        call->SetAudioPort(m_rtpPorts.Allocate());
        if (call->GetAudioPort() == 0) {
            // Answering on port 0 would decline the audio (RFC 3264 6).
            KQ_WARNING("onNewSession: no free RTP port");
            return kTemporarilyUnavailable;
        }
        // Only an offer with video takes a second port; without one to
        // spare the call simply answers without video.
        if (OffersVideo(invite))
            call->SetVideoPort(m_rtpPorts.Allocate());
        call->SetLocalAddress(ntohl(
            GetLocalIpForDestination(htonl(user.GetServerAddress()), kRouteProbePort, call->GetAudioPort())));
        if (const std::string* callInfo = invite.Header("Call-Info"); callInfo && !unknown) {
            answerAfter = CallInfoAnswerAfter(*callInfo);
            if (answerAfter == kInvalidCallInfo) {
                KQ_INFO("Ignoring invalid Call-Info header");
                answerAfter = kNoAnswerAfter;
            }
        }
    }
    call->SetCallId(invite.CallId());
    call->SetSourceAddress(SourceOf(invite));
    if (replaced == SipCall::kNoCall) {
        call->SetRingingSince(arrived);
        // Its ringing bound is timed work.
        WakeForWork();
    }
    call->SetDtmfMode(user.GetDtmfMode());
    if (user.IsKpmlEnabled())
        call->SetKpmlEnabled(true);
    call->SetSrtpMode(user.GetSrtpMode());
    if (call->GetSrtpMode() == 1)
        call->NewSrtpKey();
    call->SetMediaDscp(m_rtpDscp.load());
    call->SetSignalDscp(m_signalDscp.load());
    BuildLocalOffer(call.get(), false);

    sipusage::NameAddr from;
    invite.GetFrom(from);
    std::string party = from.DisplayName();
    if (party.empty())
        party = from.Uri().User();
    if (party.empty())
        party = from.Uri().Aor();
    call->Incoming(party.c_str());
    call->SetRemoteUser(from.Uri().User());
    call->SetRemoteUri(from.Uri().Aor());

    sipusage::NameAddr to;
    invite.GetTo(to);
    call->SetCalledUser(to.Uri().User());

    const uint64_t handle = call->GetHandle();
    SipCall& taken = *call;
    ports.call = nullptr;
    m_calls[handle] = std::move(call);
    m_sessions[session.getId()] = handle;
    RegisterKpml(taken);
    if (replaced != SipCall::kNoCall) {
        // No event yet: the takeover is reported once its offer is accepted.
        taken.SetReplacedCall(replaced);
        taken.SetState(CALL_REPLACING);
    } else if (offerFollows) {
        // An answer to the event needs the offer read: the SIP thread reads
        // it next (onOffer) and announces the call there while it holds the
        // calls lock, so an accept made on the event waits for the offer.
        taken.HoldAnnouncement(type, answerAfter);
    } else {
        AnnounceIncomingCall(user, taken, type, answerAfter);
    }
    return 0;
}

void SipCallManager::AnnounceIncomingCall(SipUser& user, SipCall& call, ApplEventType type, int answerAfter)
{
    // Behind a NAT the call rings only once its port's public address is
    // known, so that the answer can carry it.
    sMessageData_tag* record = MakeCallEvent(type, call, nullptr, answerAfter);
    if (!MapIncomingCallPort(user, call, record))
        m_eventQueue.PostMessage(record);
}

void SipCallManager::AnnounceOfferedCall(SipCall& call)
{
    std::optional<SipCall::HeldAnnouncement> held = call.TakeHeldAnnouncement();
    if (!held)
        return;
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    if (SipUser* user = FindUser(call.GetUserId()))
        AnnounceIncomingCall(*user, call, held->type, held->answerAfter);
    else
        m_eventQueue.PostMessage(MakeCallEvent(held->type, call, nullptr, held->answerAfter));
}

void SipCallManager::onNewSession(sipusage::ServerInviteSessionHandle handle,
                                  sipusage::InviteSessionHandler::OfferAnswerType type,
                                  const sipusage::SipMessage& invite)
{
    // Read before the calls mutex: the timer clock's lock comes first.
    const double arrived = TimerClock();
    // Whatever goes wrong, the caller hears a final answer rather than silence.
    int refusal = kServerError;
    Guarded("onNewSession", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        refusal = TakeIncomingCall(handle, invite, arrived, type == sipusage::InviteSessionHandler::Offer);
    });
    if (refusal == 0)
        return;
    KQ_INFO("onNewSession: " << invite.Brief() << " refused with " << refusal);
    Guarded("onNewSession", [&] {
        if (std::shared_ptr<sipusage::ServerInviteSession> session = handle.lock())
            session->reject(refusal);
    });
}

void SipCallManager::ReplaceCall(SipCall& call, const sipusage::InviteSessionHandle& session, const SdpContents& offer,
                                 int codec, const PeerTransportParam& endpoint, uint8_t payload, uint8_t eventPayload,
                                 const SdpCryptoAttr& peerCrypto)
{
    SipCall* old = call.GetReplacedCall() == SipCall::kNoCall ? nullptr : FindSipCall(call.GetReplacedCall());
    if (!old) {
        RejectOffer(&call, session, 484);
        return;
    }
    // A call held by its peer had its port re-tested: the new call takes the
    // fresh mapping, and the test's socket lets go of the port.
    if (old->GetState() == CALL_HELD_BY_REMOTE)
        RefreshResumedCallMapping(*old);
    // The new call goes on where the old one was: same port, same address.
    call.SetLocalAddress(old->GetLocalAddress());
    call.SetAudioPort(old->GetAudioPort());
    call.SetMappedAudio(old->GetMappedAudioAddress(), old->GetMappedAudioPort());
    call.SetCodec(codec);
    call.RemoteAudio() = endpoint;
    call.SetPayloads(static_cast<uint8_t>(AudioCodecs[codec].PayloadType),
                     static_cast<uint8_t>(AudioCodecs[CODEC_TELEPHONE_EVENT].PayloadType), payload, eventPayload);
    if (call.GetSrtpMode() == 1)
        call.SetRemoteCryptoAttr(peerCrypto);
    // The port now belongs to the new call: the old one's end must not free it.
    old->SetAudioPort(0);
    old->SetMappedAudio(0, 0);
    call.SetDirectionHold(!offer.Media().empty() && offer.Media().front().Exists("sendrecv"));
    {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        BuildLocalOffer(&call, true);
    }
    const uint64_t oldHandle = old->GetHandle();
    sipusage::InviteSessionHandle oldSession = old->GetInviteSession();
    old->Hangup();  // its stream lets go of the port before ours opens it
    if (call.IncomingAccept() == SipCall::kMediaFailed) {
        // The old call is gone already: the GUI learns that it ended, the
        // replacing INVITE is refused and the old dialog ends.
        SendNotification(EVENT_CALL_FAILED, *old, kMediaFailure);
        call.Hangup();  // the session's end then removes it without an event
        if (std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(call))
            server->reject(kMediaFailure);
        if (oldSession.isValid())
            oldSession->end();
        return;
    }
    session->provideAnswer(call.LocalSdpBody());
    if (std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(call))
        server->accept(200);
    sMessageData_tag* record = MakeCallEvent(EVENT_CALL_REPLACED, call, nullptr, kNoAnswerAfter);
    record->a7 = oldHandle;
    record->a8 = 0;
    m_eventQueue.PostMessage(record);
    SendNotification(EVENT_CALL_CODEC_CHANGED, call, codec);
    if (oldSession.isValid())
        oldSession->end();
}

long SipCallManager::CallRinging(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    const int result = call->Alerting();
    if (result == 0)
        if (std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(*call))
            server->provisional(180, true);
    return result;
}

long SipCallManager::CallAccept(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        auto* user = dynamic_cast<SipUser*>(call->GetUser());
        uint32_t received = 0;
        if (TakeAcceptedCallMapping(*call)) {
            BuildLocalOffer(call, true);
        } else if (user && FindUser(user->GetId()) == user && user->GetUseRportAddress() &&
                   user->GetReceivedAddress(received)) {
            KQ_INFO("CallAccept: using rport received address for RTP");
            call->SetMappedAudio(received, call->GetAudioPort());
            BuildLocalOffer(call, true);
        }
    }
    std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(*call);
    const int before = call->GetState();
    const int result = call->IncomingAccept();
    if (result == SipCall::kMediaFailed) {
        EndCallWithoutMedia(*call, true);
        return -2;
    }
    if (result == 0 && call->GetLocalSdp()) {
        if (!server || server->isTerminated()) {
            // The caller gave up while the GUI was answering.
            SendNotification(EVENT_CALL_FAILED, *call, kCallerGone);
            CallHangup(handle);
            return -2;
        }
        server->provideAnswer(call->LocalSdpBody());
        server->accept(200);
        return 0;
    }
    // A call that was not waiting for an answer (answered already, or ours)
    // stays as it is: only the refused transition is reported.
    if (result != 0 && before != CALL_NEW && before != CALL_INCOMING && before != CALL_ALERTING)
        return result;
    if (result != 0 && call->GetLocalSdp() && call->GetState() == CALL_AWAITING_OFFER && server) {
        // An INVITE without offer: ours goes in the 200, the ACK answers it.
        server->provideOffer(call->LocalSdpBody());
        server->accept(200);
        return result;
    }
    SendNotification(EVENT_CALL_FAILED, *call, kNotAcceptable);
    CallHangup(handle);
    return result != 0 ? result : -2;
}

long SipCallManager::CallReject(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    const int result = call->Reject();
    if (result != 0)
        return result;
    try {
        if (std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(*call))
            server->reject(kBusyHere);
    } catch (const BaseException& e) {
        SendError(e);
    }
    ReleaseCallPorts(*call);
    return RemoveCall(handle);
}

int SipCallManager::GetCallCodec(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    const Call* call = FindCall(handle);
    return call ? call->GetCodec() : kNoCodec;
}

int SipCallManager::GetCallState(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    const Call* call = FindCall(handle);
    return call ? call->GetState() : 255;
}
