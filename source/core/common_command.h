// The base of the work that engine operations hand to the SIP thread.
#pragma once

namespace vlm {

// Made on any thread, run once on the SIP thread, then deleted there.
class CommonCommand {
public:
    virtual ~CommonCommand() = default;
    // The work itself. Default: nothing.
    virtual void executeCommand() {}
};

}  // namespace vlm
