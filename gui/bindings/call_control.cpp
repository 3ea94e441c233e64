// The command side of one engine call.
#include "bindings/call_control.h"

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"
#include "foundation/utf8.h"

CCallControl::CCallControl(unsigned long handle) : TImpControl(handle, nullptr) {}

CCallControl::CCallControl(unsigned long handle, const char* number, ICallHandler* handler)
    : TImpControl(handle, handler), m_number(FromUtf8(number))
{
    if (m_handle != 0)
        if (CWrapperImp* wrapper = CWrapperImp::Get())
            wrapper->Calls().Add(m_handle, this);
}

CCallControl::CCallControl(unsigned long user, const char* number, unsigned long pendingId, ICallHandler* handler)
    : TImpControl(0, handler), m_user(user), m_pendingId(pendingId), m_number(FromUtf8(number))
{
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->PendingFaxCalls().Add(m_pendingId, this);
}

CCallControl::~CCallControl()
{
    CWrapperImp* wrapper = CWrapperImp::Get();
    if (!wrapper)
        return;
    if (m_handle != 0)
        wrapper->Calls().RemoveControl(m_handle, this);
    if (m_pendingId != 0)
        wrapper->PendingFaxCalls().RemoveControl(m_pendingId, this);
}

long CCallControl::Hold()
{
    return EngineApi().CallHold(m_handle);
}

long CCallControl::Unhold()
{
    return EngineApi().CallUnhold(m_handle);
}

long CCallControl::MuteMicrophone()
{
    return EngineApi().SetInputMute(m_handle, 1);
}

long CCallControl::MuteSpeaker()
{
    return EngineApi().SetOutputMute(m_handle, 1);
}

long CCallControl::UnmuteMicrophone()
{
    return EngineApi().SetInputMute(m_handle, 0);
}

long CCallControl::UnmuteSpeaker()
{
    return EngineApi().SetOutputMute(m_handle, 0);
}

long CCallControl::Accept()
{
    EnableVideo(false);  // answered audio-only
    return EngineApi().CallAccept(m_handle);
}

long CCallControl::Reject()
{
    return EngineApi().CallReject(m_handle);
}

long CCallControl::Hangup()
{
    return EngineApi().CallHangup(m_handle);
}

long CCallControl::Ring()
{
    return EngineApi().CallRinging(m_handle);
}

long CCallControl::Record(const char* fileName, int mode)
{
    CallManagerApi& api = EngineApi();
    if (!fileName) {
        api.CallStopRecording(m_handle);
        api.CallCloseRecording(m_handle);
        return 0;
    }
    if (long opened = api.CallOpenRecording(m_handle, fileName, mode); opened != 0)
        return opened;
    long started = api.CallStartRecording(m_handle);
    if (started != 0)
        api.CallCloseRecording(m_handle);
    return started;
}

long CCallControl::SendDtmf(int key)
{
    return EngineApi().CallSendDtmf(m_handle, key);
}

long CCallControl::EnableVideo(bool on)
{
    return on ? EngineApi().CallEnableVideo(m_handle) : EngineApi().CallDisableVideo(m_handle);
}

long CCallControl::AcceptTransfer()
{
    EngineHandle newCall = m_handle;
    long result = EngineApi().CallAcceptTransferRequest(m_handle, &newCall);
    if (result != 0) {
        m_handle = 0;
        return result;
    }
    m_handle = static_cast<unsigned long>(newCall);
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Calls().Add(m_handle, this);
    return 0;
}

long CCallControl::RejectTransfer(int /*code*/)
{
    long result = EngineApi().CallRejectTransferRequest(m_handle);
    m_handle = 0;
    return result;
}

long CCallControl::TransferTo(ICallControl* other)
{
    uint64_t otherHandle = 0;
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        otherHandle = wrapper->Calls().FindHandle(static_cast<CCallControl*>(other));
    return EngineApi().CallTransferAttended(m_handle, otherHandle);
}

long CCallControl::Transfer(const char* target)
{
    return EngineApi().CallTransfer(m_handle, target);
}

long CCallControl::CreateEngineCall()
{
    EngineHandle call = 0;
    long result = EngineApi().CallCreateFax(m_user, ToUtf8(m_number).c_str(), m_pendingId, &call);
    CWrapperImp* wrapper = CWrapperImp::Get();
    if (wrapper)
        wrapper->PendingFaxCalls().RemoveControl(m_pendingId, this);
    if (result != 0) {
        Hangup();
        EngineApi().CancelFaxConversion(m_pendingId);
        return result;
    }
    m_handle = static_cast<unsigned long>(call);
    if (wrapper)
        wrapper->Calls().Add(m_handle, this);
    return 0;
}

void CCallControl::Rebind(unsigned long handle)
{
    CWrapperImp* wrapper = CWrapperImp::Get();
    if (wrapper && m_handle != 0)
        wrapper->Calls().RemoveControl(m_handle, this);
    m_handle = handle;
    if (wrapper && m_handle != 0)
        wrapper->Calls().Add(m_handle, this);
}
