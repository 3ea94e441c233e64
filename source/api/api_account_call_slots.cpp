// The engine table's codec, account, call, peer, presence and messaging entries.
// Accounts and calls are asked of the SIP side first; a handle the SIP side
// does not take goes to the IAX2 side with the same arguments.
#include "api/api_slots.h"
#include "api/engine_core.h"
#include "codecs/audio_codecs.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace api {

namespace {

// Forwards the engine table's entries to the SIP and IAX2 call managers held by the engine core.
// Sip() and Iax() dereference those managers, so an entry checks EngineStarted before it reaches
// them. Most account and call entries go through SipThenIax, which offers the handle to SIP and
// then, on a nonzero result, to IAX2. Entries for peers, presence, messaging and video use the SIP
// manager alone. Before the engine has started, entries that return a status answer -2 and AddUser
// answers CM_NO_HANDLE.
SipCallManager& Sip()
{
    return *Engine().sip;
}

IaxCallManager& Iax()
{
    return *Engine().iax;
}

// The SIP side's result when it is 0, else the IAX2 side's.
template <class SipWork, class IaxWork>
long SipThenIax(SipWork&& sip, IaxWork&& iax)
{
    // Tested before either callable runs, because both of them dereference a manager.
    if (!EngineStarted())
        return -2;
    const long result = sip();
    // A nonzero SIP result is dropped in favour of the IAX2 one: if SIP gives -1 and IAX2 gives
    // -2, the caller sees -2. An entry that must keep the SIP error cannot use this helper.
    return result == 0 ? 0 : iax();
}

}  // namespace

void AddCodec(int codec)
{
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. SIP
    // support is the entry condition: a codec that only the IAX2 side knew would be added to
    // neither side.
    if (!EngineStarted() || codec < 0 || !IsSipCodec(static_cast<unsigned>(codec)))
        return;
    Sip().AddCodec(codec);
    if (IsIaxCodec(static_cast<unsigned>(codec)))
        Iax().AddCodec(codec);
}

long ClearCodecs(void)
{
    if (EngineStarted()) {
        Sip().ClearCodecs();
        Iax().ClearCodecs();
    }
    return -2;  // the table has always answered -2 here, also after clearing
}

long AddUserCodec(EngineHandle account, int codec)
{
    if (!EngineStarted() || codec < 0 || !IsSipCodec(static_cast<unsigned>(codec)))
        return -2;
    const long result = Sip().AddUserCodec(account, codec);
    // The IAX2 side is asked only about a codec it supports. For any other codec the SIP error is
    // the final answer, which SipThenIax could not give.
    if (result == 0 || !IsIaxCodec(static_cast<unsigned>(codec)))
        return result;
    return Iax().AddUserCodec(account, codec);
}

long ClearUserCodecs(EngineHandle account)
{
    return SipThenIax([&] { return Sip().ClearUserCodecs(account); }, [&] { return Iax().ClearUserCodecs(account); });
}

EngineHandle AddUser(int protocol, const char* user, const char* password, const char* server, const char* domain,
                     const char* displayName, const char* extra)
{
    if (!EngineStarted())
        return CM_NO_HANDLE;
    // Here the protocol picks the side, so there is no fallback from one to the other. Nothing in
    // this file records which side made the handle, which is why the later entries have to try SIP
    // and then IAX2. An unknown protocol makes no account.
    switch (protocol) {
    case CM_PROTOCOL_SIP:
        return static_cast<EngineHandle>(Sip().AddUser(user, password, server, domain, displayName));
    case CM_PROTOCOL_IAX2:
        // Only the IAX2 side receives `extra`; for a SIP account it is ignored.
        return static_cast<EngineHandle>(
            Iax().AddUser(user, password, server, domain, displayName, extra, IaxCallManager::kRefreshInterval, true));
    default:
        return CM_NO_HANDLE;
    }
}

long RemoveUser(EngineHandle account)
{
    return SipThenIax([&] { return Sip().RemoveUser(account); }, [&] { return Iax().RemoveUser(account); });
}

long RegisterUser(EngineHandle account)
{
    return SipThenIax([&] { return Sip().RegisterUser(account, true); }, [&] { return Iax().RegisterUser(account); });
}

long UnregisterUser(EngineHandle account)
{
    return SipThenIax([&] { return Sip().UnregisterUser(account); }, [&] { return Iax().UnregisterUser(account); });
}

long ReservedUserEntry(void* /*pointer*/, int /*value*/)
{
    return -2;  // no operation behind this entry
}

long SetUserFlag(EngineHandle account, int flag)
{
    // Only the low byte of `flag` counts: 0x100 gives false, 0x101 gives true.
    const bool value = (flag & 0xff) != 0;
    return SipThenIax([&] { return Sip().SetUserFlag(account, value); },
                      [&] { return Iax().SetUserFlag(account, value); });
}

long SetUserTransport(EngineHandle account, int transport)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetUserTransport(account, transport);
}

long SetUserAuthName(EngineHandle account, const char* authName)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetUserAuthName(account, authName);
}

long CallCreate(EngineHandle account, const char* target, EngineHandle* call)
{
    if (!EngineStarted())
        return -2;
    // Tested after the engine check, so null arguments give -2 before the start and -1 after it.
    // Neither manager is called with a null target or result pointer.
    if (!target || !call)
        return -1;
    return SipThenIax([&] { return Sip().CallCreate(account, target, call); },
                      [&] { return Iax().CallCreate(account, target, call); });
}

long CallRinging(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallRinging(call); }, [&] { return Iax().CallRinging(call); });
}

long CallAccept(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallAccept(call); }, [&] { return Iax().CallAccept(call); });
}

long CallReject(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallReject(call); }, [&] { return Iax().CallReject(call); });
}

long CallHold(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallHold(call); }, [&] { return Iax().CallHold(call); });
}

long CallUnhold(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallUnhold(call); }, [&] { return Iax().CallUnhold(call); });
}

long CallTransfer(EngineHandle call, const char* target)
{
    return SipThenIax([&] { return Sip().CallTransfer(call, target); }, [&] { return Iax().CallTransfer(call, target); });
}

long CallTransferAttended(EngineHandle call, EngineHandle otherCall)
{
    // Both handles go to the same manager in each attempt; the two calls are never split between
    // the sides.
    return SipThenIax([&] { return Sip().CallTransferAttended(call, otherCall); },
                      [&] { return Iax().CallTransferAttended(call, otherCall); });
}

long CallHangup(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallHangup(call); }, [&] { return Iax().CallHangup(call); });
}

long CallSendDtmf(EngineHandle call, int key)
{
    return SipThenIax([&] { return Sip().CallSendDtmf(call, key); }, [&] { return Iax().CallSendDtmf(call, key); });
}

long CallOpenRecording(EngineHandle call, const char* fileName, int mode)
{
    return SipThenIax([&] { return Sip().CallOpenRecording(call, fileName, mode); },
                      [&] { return Iax().CallOpenRecording(call, fileName, mode); });
}

long CallStartRecording(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallStartRecording(call); }, [&] { return Iax().CallStartRecording(call); });
}

long CallStopRecording(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallStopRecording(call); }, [&] { return Iax().CallStopRecording(call); });
}

long CallCloseRecording(EngineHandle call)
{
    return SipThenIax([&] { return Sip().CallCloseRecording(call); }, [&] { return Iax().CallCloseRecording(call); });
}

long ReservedCallEntry(EngineHandle call, int flag)
{
    // Neither side has an operation behind this entry.
    return SipThenIax([] { return static_cast<long>(Sip().UnsupportedCallOperation()); },
                      [&] { return Iax().UnsupportedCallOperation(call, flag); });
}

long SetIaxUserEncryption(EngineHandle account, int value)
{
    if (!EngineStarted())
        return -2;
    // Goes straight to the IAX2 side without asking SIP first, so the IAX2 manager's answer is
    // final for any handle.
    return Iax().SetUserEncryption(account, value);
}

// Transfer requests come only from SIP peers.
long CallAcceptTransferRequest(EngineHandle call, EngineHandle* newCall)
{
    if (!EngineStarted())
        return -2;
    // The manager writes to a local, and the caller's variable is set only on success; after a
    // failure it keeps its old value. A null `newCall` is allowed: the request is still accepted,
    // but the caller does not learn the new call's handle.
    uint64_t placed = 0;
    const long result = Sip().CallAcceptTransferRequest(call, &placed);
    if (result == 0 && newCall)
        *newCall = placed;
    return result;
}

long CallRejectTransferRequest(EngineHandle call)
{
    if (!EngineStarted())
        return -2;
    return Sip().CallRejectTransferRequest(call);
}

// Watched peers, presence, messaging and voicemail subscriptions exist
// only on the SIP side.

// The first text is the watched user's display name, the second its user
// part; the host is always the account's domain.
long AddPeer(EngineHandle account, const char* user, const char* host, EngineHandle* peer)
{
    if (!EngineStarted())
        return -2;
    uint64_t id = 0;
    const long result = Sip().AddPeer(account, user, host, &id);
    // `peer` may be null when the caller has no use for the id; the peer is added all the same.
    if (result == 0 && peer)
        *peer = id;
    return result;
}

long RemovePeer(EngineHandle peer)
{
    if (!EngineStarted())
        return -2;
    return Sip().RemovePeerById(peer);
}

long SetUserDtmfMode(EngineHandle account, int mode)
{
    if (!EngineStarted())
        return -2;
    // Only an account the SIP side does not know is the IAX2 side's.
    const long result = Sip().SetUserDtmfMode(account, mode);
    // Unlike SipThenIax, this falls through on -2 alone. If SIP answers -1 the caller gets -1 and
    // IAX2 is not asked, so an error for an account SIP does know is not hidden by the IAX2
    // answer.
    return result == -2 ? Iax().SetUserDtmfMode(account, mode) : result;
}

long SetUserSrtpMode(EngineHandle account, int mode)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetUserSrtpMode(account, mode);
}

long SetUserRegisterExpiry(EngineHandle account, int seconds)
{
    if (!EngineStarted())
        return -2;
    const long result = Sip().SetUserRegisterExpiry(account, seconds);
    // Same rule as in SetUserDtmfMode: only -2 from SIP passes the account on to IAX2.
    return result == -2 ? Iax().SetUserRegisterExpiry(account, seconds) : result;
}

long StartMwi(EngineHandle account, int value)
{
    if (!EngineStarted())
        return -2;
    return Sip().StartMwi(account, value);
}

long CallCreateWithVideo(EngineHandle account, const char* target, EngineHandle* call)
{
    if (!EngineStarted())
        return -2;
    // The same order of checks as in CallCreate, so both entries answer alike for null arguments.
    if (!target || !call)
        return -1;
    SipCallManager& sip = Sip();
    // There is no IAX2 fallback, so a SIP failure is returned as it is. The resolutions and bit
    // rate are read from the manager for each call, so a change to them applies to calls created
    // afterwards.
    return sip.CallCreate(account, target, call, false, nullptr, true, sip.GetCifResolutions(), sip.GetVideoBitRate());
}

long CallEnableVideo(EngineHandle call)
{
    if (!EngineStarted())
        return -2;
    return Sip().CallEnableVideo(call);
}

long CallDisableVideo(EngineHandle call)
{
    if (!EngineStarted())
        return -2;
    return Sip().CallDisableVideo(call);
}

// The last argument is accepted and ignored.
long EndServerSubscription(EngineHandle subscriber, int flag, const char* /*unused*/)
{
    if (!EngineStarted())
        return -2;
    return Sip().EndServerSubscription(subscriber, flag);
}

long SubscriptionAccept(EngineHandle subscriber, int status, const char* note)
{
    if (!EngineStarted())
        return -2;
    return Sip().SubscriptionAccept(subscriber, status, note);
}

long AddContact(EngineHandle account, const char* user, EngineHandle* contact, int value, int /*unused*/)
{
    if (!EngineStarted())
        return -2;
    uint64_t id = 0;
    const long result = Sip().AddContact(account, user, &id, value);
    // The id reaches the caller only on success. The entry's last argument has no effect, while
    // `value` is passed on to the manager.
    if (result == 0 && contact)
        *contact = id;
    return result;
}

long RemoveContact(EngineHandle contact)
{
    if (!EngineStarted())
        return -2;
    return Sip().RemoveContact(contact);
}

long RefreshContact(EngineHandle contact)
{
    if (!EngineStarted())
        return -2;
    return Sip().RefreshContact(contact);
}

long PublishStatus(EngineHandle account, int value1, const char* status, int value2)
{
    if (!EngineStarted())
        return -2;
    return Sip().PublishStatus(account, value1, status, value2);
}

long StopPresencePublication(EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Sip().StopPresencePublication(account);
}

long SendPagerMessage(EngineHandle contact, int length, const char* text, EngineHandle* message)
{
    if (!EngineStarted())
        return -2;
    uint64_t id = 0;
    const long result = Sip().SendPagerMessage(contact, length, text, &id);
    // A null `message` does not stop the sending; the caller just gets no id for the message.
    // After a failure `*message` is untouched.
    if (result == 0 && message)
        *message = id;
    return result;
}

long SetMessageComposingState(EngineHandle contact, int state)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetComposingState(contact, state);
}

long SetUserRport(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    // Any nonzero value switches the setting on. This differs from SetUserFlag, which looks at the
    // low byte only: 256 means on here and off there.
    return Sip().SetUserRport(account, enable != 0);
}

long SetUserRportForMedia(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    // A separate account setting from the one SetUserRport changes; setting one through this table
    // does not call the setter of the other.
    return Sip().SetUserUseRportAddress(account, enable != 0);
}

long SetUserKeepAlive(EngineHandle account, int seconds)
{
    if (!EngineStarted())
        return -2;
    // The number of seconds is passed on without a range check here; the result is the manager's.
    return Sip().SetUserKeepAlive(account, seconds);
}

long SetUserPresenceWatcher(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetUserPresenceWatcher(account, enable != 0);
}

long SetUserKpml(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Sip().SetUserKpml(account, enable != 0);
}

long SetUserForceRfc3264(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    // As with the other on/off entries for SIP accounts, the manager's result is returned directly
    // and IAX2 is not tried after a failure.
    return Sip().SetUserForceRfc3264(account, enable != 0);
}

}  // namespace api
