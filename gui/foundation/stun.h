// The handler of one engine STUN server: registers the accounts that waited for its discovery.
#pragma once

#include "bindings/handler_interfaces.h"

class CSTUNOptions;

// GUI thread. Owned by the STUN settings it serves.
class CSTUN : public ISTUNHandler {
public:
    explicit CSTUN(CSTUNOptions& options) : m_options(options) {}

    // Every account waiting for the network tries again, whichever server
    // reported: one whose own discovery still runs goes back to waiting.
    void OnNetworkDiscovered(int result) override;

private:
    CSTUNOptions& m_options;
};
