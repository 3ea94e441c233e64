// The command side of one microphone recording.
#pragma once

#include "api/call_manager_api.h"
#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the recorder registry; destroying it deletes the
// recording and the sound made from it.
class CRecordControl : public TImpControl<IRecordControl, IRecordHandler> {
public:
    explicit CRecordControl(unsigned long handle, IRecordHandler* handler = nullptr);
    ~CRecordControl() override;

    long Play() override;
    long Stop() override;
    long Record() override;

private:
    EngineHandle m_sound = 0;
};
