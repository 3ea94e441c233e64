// Empty defaults for every entry of the callback table.
#pragma once

#include "core/engine_types.h"

// Nothing for a null table or a version of 0 or less; else stores an empty
// function in all 66 entries.
void FillDefaultCallbacks(CallManagerCallbacks* table);
