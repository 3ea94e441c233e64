// Told when the usage manager has finished shutting down.
#pragma once

namespace sipusage {

// Runs on the SIP thread.
class ShutdownHandler {
public:
    virtual ~ShutdownHandler() = default;
    // Every usage has ended and nothing is pending; the manager may be
    // destroyed now (from another thread). Must be implemented.
    virtual void onDumCanBeDeleted() = 0;
};

}  // namespace sipusage
