// Modem trace lines.
#include "fax/fax_modem_trace.h"

#include <cstdarg>

namespace {

FILE* g_out = stderr;
bool g_set = false;

}  // namespace

void fax_modem_trace_to(FILE* out)
{
    g_out = out;
    g_set = true;
}

void fax_modem_trace(const char* format, ...)
{
    FILE* out = g_set ? g_out : stderr;
    if (!out)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}
