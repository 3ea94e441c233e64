// The answer to one incoming presence subscription.
#pragma once

#include "bindings/control_interfaces.h"

// GUI thread. Registered in the subscription registry once accepted;
// rejecting or destroying it ends the engine subscription.
class CSubsControl : public ISubsControl {
public:
    explicit CSubsControl(unsigned long handle) : m_handle(handle) {}
    ~CSubsControl() override;

    void Release() override { delete this; }
    long Accept(int status, const char* note) override;
    long Reject(int status, const char* note) override;

    unsigned long GetHandle() const { return m_handle; }

private:
    unsigned long m_handle;
};
