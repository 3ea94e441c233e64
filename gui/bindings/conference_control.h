// The command side of one local conference.
#pragma once

#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the conference registry; mixing starts with the
// control and the conference is deleted with it.
class CConferenceControl : public TImpControl<IConferenceControl, IConferenceHandler> {
public:
    explicit CConferenceControl(unsigned long handle, IConferenceHandler* handler = nullptr);
    ~CConferenceControl() override;

    long Hold() override;
    long Unhold() override;
    long AddCall(ICallControl* call) override;
    long RemoveCall(ICallControl* call) override;
    long SetInputDevice(unsigned char device) override;
    long SetOutputDevice(unsigned char device) override;
};
