// The engine table's codec, account, call, peer, presence and messaging entries.
#include "api_slots.h"
#include "audio_codecs.h"
#include "engine_core.h"
#include "sip_call_manager.h"

namespace api {

void AddCodec(int codec)
{
    if (!EngineStarted() || codec < 0 || !IsSipCodec(static_cast<unsigned>(codec)))
        return;
    // The IAX2 side keeps a list of its own once it places calls.
    Engine().sip->AddCodec(codec);
}

long ClearCodecs(void)
{
    if (EngineStarted())
        Engine().sip->ClearCodecs();
    return -2;  // the table has always answered -2 here, also after clearing
}

long AddUserCodec(EngineHandle account, int codec)
{
    if (!EngineStarted() || codec < 0 || !IsSipCodec(static_cast<unsigned>(codec)))
        return -2;
    // The IAX2 side is asked once it keeps accounts of its own.
    return Engine().sip->AddUserCodec(account, codec);
}

long ClearUserCodecs(EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->ClearUserCodecs(account);
}

EngineHandle AddUser(int protocol, const char* user, const char* password, const char* server, const char* domain,
                     const char* displayName, const char* /*extra*/)
{
    if (!EngineStarted() || protocol != CM_PROTOCOL_SIP)
        return CM_NO_HANDLE;  // IAX2 accounts: not kept by the IAX2 side yet
    return static_cast<EngineHandle>(Engine().sip->AddUser(user, password, server, domain, displayName));
}

long RemoveUser(EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->RemoveUser(account);
}

long RegisterUser(EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->RegisterUser(account, true);
}

long UnregisterUser(EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->UnregisterUser(account);
}

long ReservedUserEntry(void* /*pointer*/, int /*value*/)
{
    return -2;  // no operation behind this entry
}

long SetUserFlag(EngineHandle account, int flag)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserFlag(account, (flag & 0xff) != 0);
}

long SetUserTransport(EngineHandle account, int transport)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserTransport(account, transport);
}

long SetUserAuthName(EngineHandle account, const char* authName)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserAuthName(account, authName);
}

long CallCreate(EngineHandle account, const char* target, EngineHandle* call)
{
    if (!EngineStarted())
        return -2;
    if (!target || !call)
        return -1;
    // The IAX2 side is asked once it places calls of its own.
    return Engine().sip->CallCreate(account, target, call);
}

long CallRinging(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallAccept(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallReject(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallHold(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallUnhold(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallTransfer(EngineHandle /*call*/, const char* /*target*/)
{
    return -2;  // not built yet
}

long CallTransferAttended(EngineHandle /*call*/, EngineHandle /*otherCall*/)
{
    return -2;  // not built yet
}

long CallHangup(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallSendDtmf(EngineHandle /*call*/, int /*key*/)
{
    return -2;  // not built yet
}

long CallOpenRecording(EngineHandle /*call*/, const char* /*fileName*/, int /*mode*/)
{
    return -2;  // not built yet
}

long CallStartRecording(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallStopRecording(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallCloseRecording(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long ReservedCallEntry(EngineHandle /*call*/, int /*flag*/)
{
    return -2;  // no operation behind this entry
}

long SetIaxUserEncryption(EngineHandle /*account*/, int /*value*/)
{
    return -2;  // not built yet
}

long CallAcceptTransferRequest(EngineHandle /*call*/, EngineHandle* /*newCall*/)
{
    return -2;  // not built yet
}

long CallRejectTransferRequest(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long AddPeer(EngineHandle /*account*/, const char* /*user*/, const char* /*host*/, EngineHandle* /*peer*/)
{
    return -2;  // not built yet
}

long RemovePeer(EngineHandle /*peer*/)
{
    return -2;  // not built yet
}

long SetUserDtmfMode(EngineHandle account, int mode)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserDtmfMode(account, mode);
}

long SetUserSrtpMode(EngineHandle account, int mode)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserSrtpMode(account, mode);
}

long SetUserRegisterExpiry(EngineHandle account, int seconds)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserRegisterExpiry(account, seconds);
}

long StartMwi(EngineHandle /*account*/, int /*value*/)
{
    return -2;  // not built yet
}

long CallCreateWithVideo(EngineHandle account, const char* target, EngineHandle* call)
{
    if (!EngineStarted())
        return -2;
    if (!target || !call)
        return -1;
    SipCallManager& sip = *Engine().sip;
    return sip.CallCreate(account, target, call, false, nullptr, true, sip.GetCifResolutions(), sip.GetVideoBitRate());
}

long CallEnableVideo(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallDisableVideo(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long EndServerSubscription(EngineHandle /*subscriber*/, int /*flag*/, const char* /*unused*/)
{
    return -2;  // not built yet
}

long SubscriptionAccept(EngineHandle /*subscriber*/, int /*status*/, const char* /*note*/)
{
    return -2;  // not built yet
}

long AddContact(EngineHandle /*account*/, const char* /*user*/, EngineHandle* /*contact*/, int /*value*/, int /*unused*/)
{
    return -2;  // not built yet
}

long RemoveContact(EngineHandle /*contact*/)
{
    return -2;  // not built yet
}

long RefreshContact(EngineHandle /*contact*/)
{
    return -2;  // not built yet
}

long PublishStatus(EngineHandle /*account*/, int /*value1*/, const char* /*status*/, int /*value2*/)
{
    return -2;  // not built yet
}

long StopPresencePublication(EngineHandle /*account*/)
{
    return -2;  // not built yet
}

long SendPagerMessage(EngineHandle /*contact*/, int /*length*/, const char* /*text*/, EngineHandle* /*message*/)
{
    return -2;  // not built yet
}

long SetMessageComposingState(EngineHandle /*contact*/, int /*state*/)
{
    return -2;  // not built yet
}

long SetUserRport(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserRport(account, enable != 0);
}

long SetUserRportForMedia(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserUseRportAddress(account, enable != 0);
}

long SetUserKeepAlive(EngineHandle account, int seconds)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserKeepAlive(account, seconds);
}

long SetUserPresenceWatcher(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserPresenceWatcher(account, enable != 0);
}

long SetUserKpml(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserKpml(account, enable != 0);
}

long SetUserForceRfc3264(EngineHandle account, int enable)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserForceRfc3264(account, enable != 0);
}

}  // namespace api
