// The engine table's codec, account, call, peer, presence and messaging entries.
#include "api_slots.h"
#include "engine_core.h"

namespace api {

void AddCodec(int /*codec*/)
{
    return;  // not built yet
}

long ClearCodecs(void)
{
    return -2;  // not built yet
}

long AddUserCodec(EngineHandle /*account*/, int /*codec*/)
{
    return -2;  // not built yet
}

long ClearUserCodecs(EngineHandle /*account*/)
{
    return -2;  // not built yet
}

EngineHandle AddUser(int /*protocol*/, const char* /*user*/, const char* /*password*/, const char* /*server*/, const char* /*domain*/, const char* /*displayName*/, const char* /*extra*/)
{
    return CM_NO_HANDLE;  // not built yet
}

long RemoveUser(EngineHandle /*account*/)
{
    return -2;  // not built yet
}

long RegisterUser(EngineHandle /*account*/)
{
    return -2;  // not built yet
}

long UnregisterUser(EngineHandle /*account*/)
{
    return -2;  // not built yet
}

long ReservedUserEntry(void* /*pointer*/, int /*value*/)
{
    return -2;  // no operation behind this entry
}

long SetUserFlag(EngineHandle /*account*/, int /*flag*/)
{
    return -2;  // not built yet
}

long SetUserTransport(EngineHandle /*account*/, int /*transport*/)
{
    return -2;  // not built yet
}

long SetUserAuthName(EngineHandle /*account*/, const char* /*authName*/)
{
    return -2;  // not built yet
}

long CallCreate(EngineHandle /*account*/, const char* /*target*/, EngineHandle* /*call*/)
{
    return -2;  // not built yet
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

long SetUserDtmfMode(EngineHandle /*account*/, int /*mode*/)
{
    return -2;  // not built yet
}

long SetUserSrtpMode(EngineHandle /*account*/, int /*mode*/)
{
    return -2;  // not built yet
}

long SetUserRegisterExpiry(EngineHandle /*account*/, int /*seconds*/)
{
    return -2;  // not built yet
}

long StartMwi(EngineHandle /*account*/, int /*value*/)
{
    return -2;  // not built yet
}

long CallCreateWithVideo(EngineHandle /*account*/, const char* /*target*/, EngineHandle* /*call*/)
{
    return -2;  // not built yet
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

long SetUserRport(EngineHandle /*account*/, int /*enable*/)
{
    return -2;  // not built yet
}

long SetUserRportForMedia(EngineHandle /*account*/, int /*enable*/)
{
    return -2;  // not built yet
}

long SetUserKeepAlive(EngineHandle /*account*/, int /*seconds*/)
{
    return -2;  // not built yet
}

long SetUserPresenceWatcher(EngineHandle /*account*/, int /*enable*/)
{
    return -2;  // not built yet
}

long SetUserKpml(EngineHandle /*account*/, int /*enable*/)
{
    return -2;  // not built yet
}

long SetUserForceRfc3264(EngineHandle /*account*/, int /*enable*/)
{
    return -2;  // not built yet
}

}  // namespace api
