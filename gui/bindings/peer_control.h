// The command side of one watched contact.
#pragma once

#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the peer registry; destroying it ends the watch.
class CPeerControl : public TImpControl<IPeerControl, IPeerHandler> {
public:
    explicit CPeerControl(unsigned long handle, IPeerHandler* handler = nullptr);
    ~CPeerControl() override;

    long Refresh() override;
    long SetComposing(bool composing) override;
    long SendMessage(const char* text) override;
};
