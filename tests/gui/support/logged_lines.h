// The GUI log's lines as "<level> <text>", recorded while the record lives.
#pragma once

#include <wx/string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/utf8.h"

// Worker threads (downloads, web jobs) log too, so the lines are kept under a
// lock and read through copies. One record at a time: it is the log's observer.
class LoggedLines {
public:
    LoggedLines()
    {
        SetLogObserver([this](const wxString& text, int level) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(std::to_string(level) + " " + ToUtf8(text));
        });
    }
    ~LoggedLines() { SetLogObserver(nullptr); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // How many lines equal `line`.
    size_t Count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
