// Where the audio modems write their carrier and training lines: the
// standard error stream unless a test or fuzzer sets another.
#pragma once

#include <cstdio>

// nullptr silences the lines. Set before any modem runs; not thread-safe.
void fax_modem_trace_to(FILE* out);
void fax_modem_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
