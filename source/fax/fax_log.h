// The fax engine's logger: lines prefixed with the unit's name and sample clock.
#pragma once

#include <cstdarg>
#include <cstdint>

// Receives a printf-style format and the caller's arguments; decides whether
// and where the line goes.
using fax_log_func = int (*)(const char* format, va_list args);

// Size of the prefix buffer at creation; grown when a format does not fit.
constexpr int FAX_LOG_BUFFER_SIZE = 128;
// Longest unit name kept (the rest is cut).
constexpr int FAX_LOG_NAME_MAX = 31;

// Owned by one fax stream or conversion and used on its thread only; no lock.
struct fax_log {
    fax_log_func func;
    int named;             // 0 until fax_log_name succeeded
    char* buffer;          // the prefixed format
    int buffer_size;       // 0 when the buffer could not be allocated
    char name[FAX_LOG_NAME_MAX + 1];
    const int* counter;    // the unit's sample clock, owned by the unit; may be null
};

// None when `func` is missing or memory is short.
fax_log* fax_log_new(fax_log_func func);
// Names the log; the name is cut at its first '%' so that it can never add a
// conversion to the prefix.
void fax_log_name(fax_log* log, const char* name, const int* counter);
void fax_log_printf(fax_log* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fax_log_free(fax_log* log);

// Dumps: octets and words in hexadecimal eight to a line, octets as bit rows.
void fax_log_hex(fax_log* log, const uint8_t* octets, int count);
void fax_log_words(fax_log* log, const uint16_t* words, int count);
void fax_log_bits(fax_log* log, const uint8_t* octets, int count);
