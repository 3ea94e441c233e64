// The GUI's one engine table, through which every call into the engine goes.
#pragma once

#include "api/call_manager_api.h"

// Filled once when the engine is attached and kept for the life of the
// process; read on any thread afterwards. Zero (every slot empty) before.
CallManagerApi& EngineApi();

// How AttachEngine fills the table: the engine's own filler, or a stand-in
// engine in tests that run without the engine's subsystems.
using EngineTableFiller = long (*)(CallManagerApi* api);
void SetEngineTableFiller(EngineTableFiller filler);
EngineTableFiller GetEngineTableFiller();
