// The GUI's one engine table.
#include "bindings/engine_table.h"

CallManagerApi& EngineApi()
{
    static CallManagerApi table{};
    return table;
}

namespace {

EngineTableFiller g_filler = FillCallManagerApi;

}  // namespace

void SetEngineTableFiller(EngineTableFiller filler)
{
    g_filler = filler ? filler : FillCallManagerApi;
}

EngineTableFiller GetEngineTableFiller()
{
    return g_filler;
}
