// The GUI's one engine table.
#include "bindings/engine_table.h"

CallManagerApi& EngineApi()
{
    static CallManagerApi table{};
    return table;
}
