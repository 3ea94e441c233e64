// A saved window placement, stored inside another section.
#pragma once

#include "foundation/kept_section.h"

// GUI thread. Kept as read until the placement of windows is handled.
class CWindowPos : public CKeptSection {};
