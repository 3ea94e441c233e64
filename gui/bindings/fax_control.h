// The answer to one fax offered by the remote side of a call.
#pragma once

#include "bindings/control_interfaces.h"

// Lives only while the offer is delivered (GUI thread); never registered or released.
class CFaxControl : public IFaxControl {
public:
    explicit CFaxControl(unsigned long call) : m_call(call) {}

    void Release() override {}
    long Reject() override;
    long Accept(const char* fileName, int mode) override;

private:
    unsigned long m_call;
};
