// The GUI's object of one local conference: owns the control of the engine conference and keeps its held state.
#pragma once

#include <cstdint>

#include "bindings/handler_interfaces.h"
#include "foundation/control_ptr.h"
#include "foundation/flags.h"

// GUI thread. Made without a control; the creator hands it the one
// CreateConferenceControl makes (with this object as its handler).
class CConference : public IConferenceHandler {
public:
    // The state bit set while the conference is on hold.
    static constexpr uint64_t kHeld = 0x2000;

    CConference() = default;
    CConference(const CConference&) = delete;
    CConference& operator=(const CConference&) = delete;
    // Releasing the control stops and deletes the engine conference.
    ~CConference() override = default;

    // Where CreateConferenceControl puts the control (any control held before is released).
    IConferenceControl** ReceiveControl() { return m_control.Receive(); }
    IConferenceControl* GetControl() const { return m_control.Get(); }

    // Each is true when the engine answered 0; false without a control. The
    // held bit changes before the engine is asked, so it shows the request
    // even when the engine refuses.
    bool Hold();
    bool Unhold();
    bool AddCall(ICallControl* call);
    bool RemoveCall(ICallControl* call);

    const CFlags& GetState() const { return m_state; }
    bool IsHeld() const { return m_state.TestAll(kHeld); }

    // The engine took a call out of the conference; nothing to do here.
    void OnCallRemoved(ICallControl* /*call*/) override {}

private:
    CFlags m_state;
    TControlPtr<IConferenceControl> m_control;
};
