// The command side of one engine STUN server.
#pragma once

#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the STUN registry; destroying it stops the server's discovery.
class CSTUNControl : public TImpControl<ISTUNControl, ISTUNHandler> {
public:
    explicit CSTUNControl(unsigned long handle, ISTUNHandler* handler = nullptr);
    ~CSTUNControl() override;

    long Resolve() override;
    long StopUsing() override;
    long GetMappedAddress() override;
    long GetMappedPort() override;
    long GetNatType() override;
    long IsActive() override;
    long IsMappedValid() override;
};
