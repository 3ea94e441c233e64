// Automatic answering or forwarding of a waiting incoming call after a delay.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "foundation/worker_thread.h"

class CCall;

// GUI thread (toolkit timer); one-shot, deletes itself after its tick. Keeps
// the call's serial number, never its address: a call that has gone away
// meanwhile is not found and so never touched.
class CDelayAnswer : public CWorkerTimer {
public:
    // An empty target answers; any other forwards the call there.
    CDelayAnswer(const CCall& call, const wxString& target, int seconds);

protected:
    void OnTick() override;

private:
    uint64_t m_serial;
    wxString m_target;
};
