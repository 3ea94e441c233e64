// The command side of one engine account.
#include "bindings/user_control.h"

#include "bindings/call_control.h"
#include "bindings/engine_table.h"
#include "bindings/peer_control.h"
#include "bindings/stun_control.h"
#include "bindings/wrapper_imp.h"
#include "foundation/debug_log.h"

namespace {

// G.729 is never offered per account.
constexpr int kDroppedAccountCodec = 16;
// Presence subscriptions last this long before a refresh, in seconds.
constexpr int kContactExpiry = 1800;
// Published presence lasts this long, in seconds.
constexpr int kPublishExpiry = 600;

}  // namespace

CUserControl::CUserControl(unsigned long handle, IUserHandler* handler) : TImpControl(handle, handler)
{
    if (m_handle != 0)
        if (CWrapperImp* wrapper = CWrapperImp::Get())
            wrapper->Users().Add(m_handle, this);
}

CUserControl::~CUserControl()
{
    if (m_handle == 0)
        return;
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Users().RemoveControl(m_handle, this);
    // A successful unregistration removes the account when its event arrives.
    if (EngineApi().UnregisterUser && EngineApi().UnregisterUser(m_handle) != 0)
        EngineApi().RemoveUser(m_handle);
}

long CUserControl::Register(int expirySeconds)
{
    long result = EngineApi().SetUserRegisterExpiry(m_handle, expirySeconds);
    return result != 0 ? result : EngineApi().RegisterUser(m_handle);
}

long CUserControl::Unregister()
{
    return EngineApi().UnregisterUser(m_handle);
}

long CUserControl::PublishStatus(int mode, const char* status)
{
    if (mode == 1)
        return EngineApi().PublishStatus(m_handle, 1, status, kPublishExpiry);
    return EngineApi().StopPresencePublication(m_handle);
}

long CUserControl::AddContact(const char* address, IPeerHandler* handler, IPeerControl** control)
{
    EngineHandle contact = CM_NO_HANDLE;
    long result = EngineApi().AddContact(m_handle, address, &contact, kContactExpiry, -1);
    if (result == 0 && control)
        *control = new CPeerControl(static_cast<unsigned long>(contact), handler);
    return result;
}

long CUserControl::SendFax(const char* number, const char* documentPath, int /*unused*/, ICallHandler* handler,
                           ICallControl** control)
{
    EngineHandle document = CM_NO_HANDLE;
    long result = EngineApi().ConvertFaxDocument(documentPath, &document, 1, 0.0f, 0.0f);
    if (result == 0 && control)
        *control = new CCallControl(m_handle, number, static_cast<unsigned long>(document), handler);
    return result;
}

long CUserControl::CreateCall(const char* target, ICallHandler* handler, ICallControl** control)
{
    EngineHandle call = CM_NO_HANDLE;
    long result = EngineApi().CallCreate(m_handle, target, &call);
    if (result == 0 && control)
        *control = new CCallControl(static_cast<unsigned long>(call), target, handler);
    return result;
}

long CUserControl::CreateVideoCall(const char* target, ICallHandler* handler, ICallControl** control)
{
    EngineHandle call = CM_NO_HANDLE;
    long result = EngineApi().CallCreateWithVideo(m_handle, target, &call);
    if (result == 0 && control)
        *control = new CCallControl(static_cast<unsigned long>(call), target, handler);
    return result;
}

long CUserControl::StartMwi(int value)
{
    return EngineApi().StartMwi(m_handle, value);
}

long CUserControl::SetAuthUserName(const char* name)
{
    return EngineApi().SetUserAuthName(m_handle, name);
}

long CUserControl::SetRport(bool signalling, bool media)
{
    long result = EngineApi().SetUserRport(m_handle, signalling);
    return result != 0 ? result : EngineApi().SetUserRportForMedia(m_handle, media);
}

long CUserControl::ClearCodecs()
{
    return EngineApi().ClearUserCodecs(m_handle);
}

long CUserControl::AddCodec(int codec)
{
    if (codec == kDroppedAccountCodec)
        return 0;
    return EngineApi().AddUserCodec(m_handle, codec);
}

long CUserControl::SetDtmfMode(int mode, int /*unused*/)
{
    return EngineApi().SetUserDtmfMode(m_handle, mode);
}

long CUserControl::SetTransport(int transport)
{
    return EngineApi().SetUserTransport(m_handle, transport);
}

long CUserControl::SetSrtpMode(int mode)
{
    return EngineApi().SetUserSrtpMode(m_handle, mode);
}

long CUserControl::SetStunServer(ISTUNControl* stun)
{
    if (!stun) {
        long result = EngineApi().SetUserStunServer(CM_NO_HANDLE, m_handle);
        LogFormat(kLogAlways, "STUN unassignment : result = %d", static_cast<int>(result));
        return result;
    }
    uint64_t handle = 0;
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        handle = wrapper->Stuns().FindHandle(static_cast<CSTUNControl*>(stun));
    long result = EngineApi().SetUserStunServer(handle, m_handle);
    LogFormat(kLogAlways, "STUN assignment : result = %d", static_cast<int>(result));
    return result;
}

long CUserControl::AddStunPort(ICallHandler* handler)
{
    long result = EngineApi().AddStunPort(m_handle, handler);
    if (result == 0)
        Log("Preparing STUN port", kLogDetail);
    return result;
}

long CUserControl::SetForceRfc3264(bool on)
{
    return EngineApi().SetUserForceRfc3264(m_handle, on);
}
