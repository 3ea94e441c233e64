// The member holders of the settings classes.
#include "foundation/settings_holders.h"

#include <ctime>

namespace {

long g_lastIdent = 0;

}  // namespace

long NewIdent()
{
    long now = static_cast<long>(std::time(nullptr));
    g_lastIdent = now > g_lastIdent ? now : g_lastIdent + 1;
    return g_lastIdent;
}

void InitIdent(long& member)
{
    member = NewIdent();
}

void RaiseIdent(long value)
{
    if (value > g_lastIdent)
        g_lastIdent = value;
}

TIdent::TIdent() : TValue<long>(NewIdent()) {}
