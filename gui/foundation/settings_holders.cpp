// The member holders of the settings classes.
#include "foundation/settings_holders.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace {

long g_lastIdent = 0;

// Loaded idents come from files and servers; they raise the counter at most
// this far, so that it can always give out four billion more without overflowing.
constexpr long kHighestRaisedIdent = LONG_MAX - (1L << 32);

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
        g_lastIdent = std::min(value, kHighestRaisedIdent);
}

TIdent::TIdent() : TValue<long>(NewIdent()) {}
