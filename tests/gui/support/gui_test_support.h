// Shared set-up of the GUI test programs: toolkit assertions fail the test, the toolkit's own
// allocations are not leak reports, and a display (a private Xvfb) for tests that open windows.
#pragma once

// Starts a private Xvfb (when no display is given) and initialises the toolkit
// once for the whole program; false when no display can be had. GUI tests
// call it first and skip without one.
bool EnsureGuiToolkit();

#include <chrono>
#include <functional>

// Runs the toolkit's event loop (timers, posted events) until `done` holds or
// `limit` has passed; whether `done` held.
bool RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
