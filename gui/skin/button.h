// The skin tag Button: a text over a background that consumes the mouse events it gets.
#pragma once

#include "skin/simple.h"

// GUI thread, like the whole tree.
class CButton : public CSimple {
public:
    using CSimple::CSimple;

    CButton* Clone() const override { return new CButton(*this); }
    // The base hover, press and click; the host never sees the event.
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override
    {
        CWindow::OnMouse(event, host);
        return true;
    }
};
