// The skin tag Dialog: the root of a window description, which routes every
// mouse event of its host to the element under the pointer.
#pragma once

#include "skin/window.h"

// GUI thread, like the whole tree.
class CDialog : public CWindow {
public:
    using CWindow::CWindow;

    CDialog* Clone() const override { return new CDialog(*this); }
    // Keeps the process-wide hover element up to date (leave to the old one,
    // then enter to the new one) and hands the event to the pressed element,
    // or else to the element under the pointer. A pressed element without a
    // command (a slider thumb being dragged) gets every event directly, and
    // the hover element stays as it is meanwhile.
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override;
};
