// Shared set-up of the GUI test programs: toolkit assertions fail the test, the toolkit's own
// allocations are not leak reports, and a display (a private Xvfb) for tests that open windows.
#pragma once

#include "required_programs.h"

// Starts a private Xvfb (when no display is given) and initialises the toolkit
// once for the whole program; false when no display can be had.
bool EnsureGuiToolkit();
// Whether the toolkit will use a display given from outside (DISPLAY is set)
// instead of a private Xvfb.
bool GuiDisplayGiven();

// Ends the current test (or set-up) when the toolkit cannot start: without a
// display of its own a missing Xvfb fails naming its package (or skips under
// the developer's switch); a toolkit that does not start is always a failure.
#define REQUIRE_GUI_TOOLKIT()                                                              \
    do {                                                                                   \
        if (!GuiDisplayGiven())                                                            \
            REQUIRE_PROGRAMS("Xvfb");                                                      \
        ASSERT_TRUE(EnsureGuiToolkit()) << "the toolkit did not start on the test display"; \
    } while (false)

#include <chrono>
#include <functional>

// Runs the toolkit's event loop (timers, posted events) until `done` holds or
// `limit` has passed; whether `done` held.
bool RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
