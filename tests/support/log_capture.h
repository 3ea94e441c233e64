// Collects the engine's log lines while a test runs, at debug level.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

// Installs itself as the log sink for its lifetime and restores the level
// after; lines may arrive from any thread, m_mutex guards them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // How many lines contain `text`.
    int Count(const std::string& text) const;
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    // Every line joined, for failure messages.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    Log::Level m_previousLevel;
};
