// The skin tag Static: a text or picture that reacts to the mouse like any
// element but lets its host see the mouse events too.
#pragma once

#include "skin/simple.h"

// GUI thread, like the whole tree.
class CStatic : public CSimple {
public:
    using CSimple::CSimple;

    CStatic* Clone() const override { return new CStatic(*this); }
};
