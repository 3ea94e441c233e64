// The command side of one microphone recording.
#include "bindings/record_control.h"

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"

namespace {

// Played on the speaker's table.
constexpr int kSpeakerTable = 0;

}  // namespace

CRecordControl::CRecordControl(unsigned long handle, IRecordHandler* handler) : TImpControl(handle, handler)
{
    if (m_handle != 0)
        if (CWrapperImp* wrapper = CWrapperImp::Get())
            wrapper->Records().Add(m_handle, this);
}

CRecordControl::~CRecordControl()
{
    SetHandler(nullptr);  // nothing reaches the owner during the teardown
    if (m_handle != 0) {
        if (EngineApi().DeleteRecording)
            EngineApi().DeleteRecording(m_handle);
        if (CWrapperImp* wrapper = CWrapperImp::Get())
            wrapper->Records().RemoveControl(m_handle, this);
    }
    if (m_sound != 0 && EngineApi().DeleteSound)
        EngineApi().DeleteSound(m_sound);
}

long CRecordControl::Play()
{
    if (m_sound == 0) {
        EngineHandle sound = 0;
        long result = EngineApi().PlayRecording(m_handle, &sound);
        if (result != 0)
            return result;
        m_sound = sound;
    }
    if (m_sound == 0)
        return -2;
    return EngineApi().PlaySound(m_sound, kSpeakerTable);
}

long CRecordControl::Stop()
{
    if (m_handle != 0)
        EngineApi().StopRecording(m_handle);
    if (m_sound != 0)
        EngineApi().StopSound(m_sound, kSpeakerTable);
    return 0;
}

long CRecordControl::Record()
{
    if (m_sound != 0)
        return -2;
    return EngineApi().StartRecording(m_handle);
}
