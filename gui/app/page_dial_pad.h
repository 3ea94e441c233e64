// The keypad page of the main window: its buttons raise the dial-key commands,
// which travel on to the main window.
#pragma once

#include "app/page_phone.h"

// GUI thread; a child of the main window.
class CPageDialPad : public CPagePhone {
public:
    CPageDialPad(CWindow* skin, wxWindow* parent);
};
