// The fax engine's logger.
#include "fax/fax_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One group of eight values fits easily: 8 x " 0xffff" plus the line break.
constexpr size_t kDumpLineSize = 96;

void Forward(fax_log* log, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    log->func(format, copy);
    va_end(copy);
}

// Writes the prefix and the format into the log's buffer; false when it cannot.
bool Prefix(fax_log* log, const char* format)
{
    int counter = log->counter ? *log->counter : 0;
    size_t formatLength = std::strlen(format);
    int prefixLength = std::snprintf(log->buffer, static_cast<size_t>(log->buffer_size), "%s/%d:\t", log->name, counter);
    if (prefixLength < 0)
        return false;
    size_t needed = static_cast<size_t>(prefixLength) + formatLength;
    if (needed >= static_cast<size_t>(log->buffer_size)) {
        size_t size = needed + 16;
        auto* grown = static_cast<char*>(std::realloc(log->buffer, size));
        if (!grown)
            return false;
        log->buffer = grown;
        log->buffer_size = static_cast<int>(size);
        std::snprintf(log->buffer, size, "%s/%d:\t", log->name, counter);
    }
    std::memcpy(log->buffer + prefixLength, format, formatLength + 1);
    return true;
}

// Logs `values` eight to a line, a tab before the first, a space before the
// others; `format` writes one value with what goes before and after it.
template <class Value, class Format>
void LogEightPerLine(fax_log* log, const Value* values, int count, Format format)
{
    char line[kDumpLineSize];
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        bool last = i % 8 == 7;
        used += static_cast<size_t>(format(line + used, sizeof line - used, i % 8 == 0 ? '\t' : ' ', values[i],
                                           last ? "\n" : ""));
        if (last) {
            fax_log_printf(log, "%s", line);
            used = 0;
        }
    }
    if (used)
        fax_log_printf(log, "%s\n", line);
}

}  // namespace

fax_log* fax_log_new(fax_log_func func)
{
    if (!func)
        return nullptr;
    auto* log = static_cast<fax_log*>(std::calloc(1, sizeof(fax_log)));
    if (!log)
        return nullptr;
    log->func = func;
    log->buffer = static_cast<char*>(std::malloc(FAX_LOG_BUFFER_SIZE));
    log->buffer_size = log->buffer ? FAX_LOG_BUFFER_SIZE : 0;
    return log;
}

void fax_log_name(fax_log* log, const char* name, const int* counter)
{
    if (!log || log->buffer_size == 0)
        return;
    size_t n = 0;
    if (name)
        while (n < FAX_LOG_NAME_MAX && name[n] != '\0' && name[n] != '%')
            ++n;
    if (n)
        std::memcpy(log->name, name, n);
    log->name[n] = '\0';
    log->counter = counter;
    log->named = 1;
}

void fax_log_printf(fax_log* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (!log) {
        std::vfprintf(stderr, format, args);
        std::fflush(stderr);
    } else if (log->named && log->buffer_size > 0 && Prefix(log, format)) {
        Forward(log, log->buffer, args);
    } else {
        Forward(log, format, args);
    }
    va_end(args);
}

void fax_log_free(fax_log* log)
{
    if (!log)
        return;
    if (log->buffer_size != 0)
        std::free(log->buffer);
    std::free(log);
}

void fax_log_hex(fax_log* log, const uint8_t* octets, int count)
{
    LogEightPerLine(log, octets, count, [](char* out, size_t room, char lead, uint8_t octet, const char* end) {
        return std::snprintf(out, room, "%c0x%.2hhx%s", lead, octet, end);
    });
}

void fax_log_words(fax_log* log, const uint16_t* words, int count)
{
    LogEightPerLine(log, words, count, [](char* out, size_t room, char lead, uint16_t word, const char* end) {
        return std::snprintf(out, room, "%c0x%.4hx%s", lead, word, end);
    });
}

void fax_log_bits(fax_log* log, const uint8_t* octets, int count)
{
    for (int i = 0; i < count; ++i) {
        char bits[9];
        for (int b = 0; b < 8; ++b)
            bits[b] = (octets[i] & (0x80 >> b)) ? '1' : '0';
        bits[8] = '\0';
        fax_log_printf(log, "\t%s\n", bits);
    }
}
