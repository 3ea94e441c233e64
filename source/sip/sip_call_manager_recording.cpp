// Recording a SIP call into a WAV file, through the engine table.
#include "call/call.h"
#include "sip/sip_call_manager.h"

namespace {

// Each recording entry point passes its step to WithCall, which finds the call by handle and runs
// the step under the calls mutex, so the pointer found is used within the same lock; an unknown
// handle gives -2, otherwise the call's own result is returned.
template <class Work>
long WithCall(SipCallManager& manager, uint64_t handle, Work&& work)
{
    std::lock_guard<std::recursive_mutex> calls(manager.CallsMutex());
    Call* call = manager.FindCall(handle);
    return call ? work(*call) : -2;
}

}  // namespace

long SipCallManager::CallOpenRecording(uint64_t handle, const char* fileName, int mode)
{
    return WithCall(*this, handle, [&](Call& call) { return call.OpenRecording(fileName, mode); });
}

long SipCallManager::CallStartRecording(uint64_t handle)
{
    return WithCall(*this, handle, [](Call& call) { return call.StartRecording(); });
}

long SipCallManager::CallStopRecording(uint64_t handle)
{
    return WithCall(*this, handle, [](Call& call) { return call.StopRecording(); });
}

long SipCallManager::CallCloseRecording(uint64_t handle)
{
    return WithCall(*this, handle, [](Call& call) { return call.CloseRecording(); });
}
