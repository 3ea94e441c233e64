// What the contact model asks of the rest of the program.
#include "foundation/contact_host.h"

namespace {

IContactHost* g_host = nullptr;

}  // namespace

IContactHost& GetContactHost()
{
    static IContactHost standIn;
    return g_host ? *g_host : standIn;
}

void SetContactHost(IContactHost* host)
{
    g_host = host;
}
