// What a transfer needs of the progress window that watches it.
#pragma once

#include <cstdint>

// Implemented by the progress window. Both operations are called on the
// thread that runs the transfer (a worker): Update must hand the figures to
// the GUI thread itself, and the cancelled flag behind IsCancelled is the only
// value the transfer shares with the GUI thread (an atomic boolean).
class IProgressDialog {
public:
    virtual ~IProgressDialog() = default;
    // Sets the bar to level `now` of limit `total` (bytes).
    virtual void Update(uint64_t now, uint64_t total) = 0;
    // Whether the user pressed the window's cancel button.
    virtual bool IsCancelled() const = 0;
};
