// The engine's logger: levelled lines with source position, to a file or a sink.
#pragma once

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

// Process-wide; any thread may log. Writes are serialised by one mutex inside.
class Log {
public:
    enum Level { None = 0, Crit = 1, Err = 2, Warning = 3, Info = 4, Debug = 5, Stack = 6 };

    using Sink = std::function<void(Level, std::string_view line)>;

    static bool IsEnabled(Level level) { return level != None && level <= s_level.load(std::memory_order_relaxed); }
    static Level GetLevel() { return s_level.load(std::memory_order_relaxed); }
    static void SetLevel(Level level) { s_level.store(level, std::memory_order_relaxed); }

    // Starts writing to `path` (created 0600, appended) at `level`. False when
    // the file cannot be opened; the previous destination is kept then.
    static bool OpenFile(const std::string& path, Level level, const std::string& applicationName);
    static void CloseFile();
    static std::string FilePath();

    // Tests and the headless runner take the lines here instead of (or beside) a file.
    static void SetSink(Sink sink);

    // Writes one record; `file` is a source path, logged without folder and extension.
    static void Write(Level level, const char* file, int line, std::string_view text);

    // Masks credentials and keys that must never reach a log: the values of
    // Authorization and Proxy-Authorization headers, and SDES inline keys.
    static std::string Scrub(std::string_view text);

    static const char* LevelName(Level level);

private:
    static std::atomic<Level> s_level;
};

#define KQ_LOG(level, expr)                                                   \
    do {                                                                      \
        if (Log::IsEnabled(level)) {                                          \
            std::ostringstream kq_log_stream_;                                \
            kq_log_stream_ << expr;                                           \
            Log::Write(level, __FILE__, __LINE__, kq_log_stream_.str());      \
        }                                                                     \
    } while (0)

#define KQ_DEBUG(expr) KQ_LOG(Log::Debug, expr)
#define KQ_INFO(expr) KQ_LOG(Log::Info, expr)
#define KQ_WARNING(expr) KQ_LOG(Log::Warning, expr)
#define KQ_ERR(expr) KQ_LOG(Log::Err, expr)
