// The program's application object.
#pragma once

#include "app/phone_base.h"

// GUI thread; made by the toolkit's entry.
class CPhoneApp : public CPhoneBase {
public:
    bool OnInit() override;
    int OnExit() override;
};
