// The IAX2 side's event dispatch: every event of the protocol core becomes an account or call action and engine events.
#include <poll.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/unique_id_generator.h"
#include "iax/iax_call.h"
#include "iax/iax_call_manager.h"
#include "iax/iax_core.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_engine_events.h"
#include "iax/iax_event.h"
#include "iax/iax_sched.h"
#include "iax/iax_session.h"
#include "iax/iax_transfer.h"
#include "iax/iax_user.h"

namespace {

// The stand-in account of an incoming call without a called number.
constexpr const char* kAnonymous = "anonymous";
// ... and its server, which it never registers with.
constexpr const char* kLocalHost = "localhost";
// The code a failed attended transfer reports.
constexpr int kTransferFailedCode = 21;

std::string_view EventText(const iax2_event* event)
{
    // The core keeps a zero byte after every payload.
    return event->data ? std::string_view(reinterpret_cast<const char*>(event->data)) : std::string_view();
}

}  // namespace

bool IaxCallManager::CoreHasWork()
{
    return iax_with_core([] {
        if (iax_ms_to_next() == 0)
            return true;
        const int fd = iax_core_socket();
        if (fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    });
}

void IaxCallManager::ProcessEvents()
{
    for (int polls = 0; polls < kMaxPollsPerPass; ++polls) {
        // The mutexes are held from the poll to the release: no operation of
        // the engine table can end the event's session or its call meanwhile.
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        iax2_event* event = iax_with_core([] { return iax_poll(0); });
        if (!event) {
            // One poll takes at most one datagram, which need not have made an event.
            if (CoreHasWork())
                continue;
            return;
        }
        HandleEvent(event);
        iax_with_core([event] { iax_release_event(event); });
    }
}

void IaxCallManager::HandleEvent(iax2_event* event)
{
    iax2_session* session = event->session;
    IaxCall* call = FindCallBySession(session);
    switch (event->type) {
    case IAX_EV_NEW:
        OnNewCall(event);
        break;
    case IAX_EV_ACCEPT:
        if (call)
            call->OnAccept(event);
        break;
    case IAX_EV_HANGUP:
        if (call && call->OnHangup(event) == 0)
            RemoveCallBySession(session);
        break;
    case IAX_EV_REJECT:
        if (call && call->OnReject(event) == 0)
            RemoveCallBySession(session);
        break;
    case IAX_EV_VOICE:
        if (call)
            call->OnVoice(event);
        break;
    case IAX_EV_DTMF:
        if (call)
            iaxevents::Post(&m_eventQueue, EVENT_CALL_DTMF_RECEIVED, call->GetHandle(),
                            static_cast<int32_t>(event->subclass & 0xffu));
        break;
    case IAX_EV_TIMEOUT:
        if (IaxUser* user = FindUserBySession(session)) {
            iaxevents::PostRegistrationError(&m_eventQueue, user->GetId(),
                                             user->GetRegistrationState() == User::kRegistered ? kRegistering : 0,
                                             IaxCall::kTimeoutCode);
        } else if (call && call->OnTimeout(event) == 0) {
            RemoveCall(call->GetHandle());
        }
        break;
    case IAX_EV_RINGING:
        if (call)
            call->OnRinging(event);
        break;
    case IAX_EV_ANSWER:
        if (call)
            call->OnAnswer(event);
        break;
    case IAX_EV_REGACK:
        OnRegistrationAck(event);
        break;
    case IAX_EV_URL:
        if (call)
            iaxevents::PostText(&m_eventQueue, EVENT_CALL_URL_RECEIVED, call->GetHandle(), EventText(event));
        break;
    case IAX_EV_TEXT:
        if (call)
            iaxevents::PostText(&m_eventQueue, EVENT_CALL_TEXT_RECEIVED, call->GetHandle(), EventText(event));
        break;
    case IAX_EV_REGREJ:
        if (IaxUser* user = FindUserBySession(session)) {
            const int cause = event->ies.causecode ? event->ies.causecode : IaxCall::kNormalClearing;
            iaxevents::PostRegistrationError(&m_eventQueue, user->GetId(),
                                             user->GetRegistrationState() == User::kRegistered ? kRegistering : 0,
                                             cause);
        }
        break;
    case IAX_EV_TXREJ:
        if (call && call->GetState() == CALL_TRANSFERRING)
            OnTransferRejected(*call);
        break;
    case IAX_EV_TXREADY:
        if (call && call->GetState() == CALL_TRANSFERRING)
            OnTransferReady(*call);
        break;
    default:
        break;
    }

    // The release of a hang-up or reject ends its session: whoever still
    // holds it lets go of it now, so that it is ended once and never used after.
    if (event->type == IAX_EV_HANGUP || event->type == IAX_EV_REJECT) {
        if (IaxCall* holder = FindCallBySession(session))
            ForgetCallSession(holder);
        if (IaxUser* user = FindUserBySession(session))
            user->ForgetRegSession();
    }
}

void IaxCallManager::OnNewCall(iax2_event* event)
{
    iax2_session* session = event->session;
    // A session that is already a call or a registration is not a new call.
    if (FindCallBySession(session) || FindUserBySession(session))
        return;
    const iax2_ies& ies = event->ies;
    IaxUser* account = ies.called_number ? FindUserByName(ies.called_number) : nullptr;
    const bool unknownAccount = account == nullptr;
    if (!account) {
        const char* name = ies.called_number ? ies.called_number : kAnonymous;
        const long handle = AddUser(name, "", kLocalHost, ies.called_context ? ies.called_context : "", name, name,
                                    kRefreshInterval, false);
        account = handle == -1 ? nullptr : FindUser(static_cast<uint64_t>(handle));
    }
    if (!account) {
        // Nobody takes the call: its session would hold one of the peer's places for good.
        iax_with_core([session] { iax_session_destroy(session); });
        return;
    }
    const uint64_t handle = UniqueIDGenerator::NextId();
    auto* call = new IaxCall(account, handle, session, static_cast<int>(GetCapabilityMask(*account)),
                             static_cast<int>(GetPreferredFormat(*account)), &m_eventQueue);
    call->SetDtmfMode(account->GetDtmfMode());
    if (call->OnNewCall(event, unknownAccount) != 0) {
        delete call;  // ends the session; the reject has gone out
        if (unknownAccount)
            RemoveUser(account->GetId());
        return;
    }
    AddCall(call);
}

void IaxCallManager::OnRegistrationAck(iax2_event* event)
{
    IaxUser* user = FindUserBySession(event->session);
    if (!user)
        return;
    if (user->GetRegistrationState() != User::kRegistered) {
        iaxevents::Post(&m_eventQueue, EVENT_USER_UNREGISTERED, user->GetId());
        return;
    }
    const iax2_ies& ies = event->ies;
    // A server that names no interval (or 0) keeps ours: 0 would renew the
    // registration at every check.
    if (ies.refresh > 0 && ies.refresh < user->GetRegisterExpiry())
        user->SetRegisterExpiry(ies.refresh);
    int32_t fresh = -1;
    int32_t old = -1;
    if (ies.msgcount != -1) {
        fresh = ies.msgcount & 0xff;
        old = ies.msgcount >> 8;
    }
    auto* record = new sMessageData_tag{};
    record->type = EVENT_USER_REGISTERED;
    record->a1 = user->GetId();
    record->a3 = cell::Text(user->GetUserName() + "@" + user->GetServer());
    record->a4 = cell::Pair(fresh, old);
    m_eventQueue.PostMessage(record);
}

IaxCall* IaxCallManager::OtherTransferLeg(const IaxCall& call) const
{
    IaxCall* other = nullptr;
    for (const auto& [handle, candidate] : m_callsByHandle)
        if (candidate != &call && candidate->GetState() == CALL_TRANSFERRING &&
            candidate->GetTransferOrigin() == call.GetTransferOrigin())
            other = candidate;
    return other;
}

void IaxCallManager::OnTransferRejected(IaxCall& call)
{
    // The core reports the refusal on one leg; the transfer is over for both.
    IaxCall* other = OtherTransferLeg(call);
    for (IaxCall* leg : {&call, other}) {
        if (!leg)
            continue;
        if (leg->GetTransferOrigin() == leg->GetHandle())
            iaxevents::Post(&m_eventQueue, EVENT_CALL_TRANSFER_FAILED, leg->GetHandle(), kTransferFailedCode);
        if (leg != &call)
            iax_with_core([leg] { iax_transfer_clear(leg->GetSession()); });
        leg->ReturnToHold();
        if (leg->GetResumeAfterTransfer())
            leg->Unhold();
    }
}

void IaxCallManager::OnTransferReady(IaxCall& call)
{
    // The core reports the joined bridge on the leg that completed it; both
    // calls are over for this side, and both peers now talk to each other.
    IaxCall* other = OtherTransferLeg(call);
    for (IaxCall* leg : {&call, other}) {
        if (!leg)
            continue;
        leg->DropMediaForTransfer();
        iaxevents::Post(&m_eventQueue, EVENT_CALL_TRANSFER_SUCCEEDED, leg->GetHandle());
        iax_with_core([leg] {
            iax2_session* s = leg->GetSession();
            return s ? iax_tx_txrel(s, s->transfer_callno) : -1;
        });
    }
    const uint64_t first = call.GetHandle();
    const uint64_t second = other ? other->GetHandle() : 0;
    RemoveCall(first);
    if (other)
        RemoveCall(second);
}
