// The skin tag Style: a state visual of its own class.
#pragma once

#include "skin/state.h"

// GUI thread; behaves exactly as CState.
class CStyle : public CState {
public:
    using CState::CState;
};
