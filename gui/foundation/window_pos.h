// The saved placement of one top-level window (position, size, maximized),
// stored inside the settings section that owns the window.
#pragma once

#include "foundation/persistent.h"

class wxTopLevelWindow;

// GUI thread. The restoring flag is process-wide: one placement is applied at a time.
class CWindowPos : public CPersistent {
public:
    // col, row, width, height, maximized; the changed flag plays no part.
    void Exchange(CPropertyBag& bag, bool save) override;
    // Records the window's placement; a maximized, hidden or iconized window
    // keeps its last normal rectangle. Nothing while a placement is being applied.
    void Store(wxTopLevelWindow* frame);
    // Applies the record, keeping the window on a display that exists; a
    // record without a size leaves the window where its skin puts it.
    void Restore(wxTopLevelWindow* frame);
    static bool IsRestoring();

    long col = 0;
    long row = 0;
    long width = 0;   // 0: no placement recorded
    long height = 0;  // 0: no placement recorded
    bool maximized = false;
};
