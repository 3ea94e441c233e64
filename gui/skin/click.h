// The skin tag Click: a state visual of its own class.
#pragma once

#include "skin/state.h"

// GUI thread; behaves exactly as CState.
class CClick : public CState {
public:
    using CState::CState;
};
