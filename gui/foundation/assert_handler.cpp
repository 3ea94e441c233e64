// What a toolkit assertion does in the program.
#include "foundation/assert_handler.h"

#include <wx/debug.h>

#include <cstdio>

#include "foundation/debug_log.h"
#include "foundation/utf8.h"

namespace {

void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    wxString text = wxString::Format("Toolkit assertion failed: %s (%s) in %s at %s:%d", condition, message, function,
                                     file, line);
    std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
    Log(text, kLogAlways);
}

}  // namespace

void InstallProgramAssertHandler()
{
    wxSetAssertHandler(LogAssertion);
}
