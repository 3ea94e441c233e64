// Collects the engine's log lines while a test runs.
#include "log_capture.h"

LogCapture::LogCapture() : m_previousLevel(Log::GetLevel())
{
    Log::SetLevel(Log::Debug);
    Log::SetSink([this](Log::Level, std::string_view line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    Log::SetSink(nullptr);
    Log::SetLevel(m_previousLevel);
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int LogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const std::string& line : m_lines)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

std::string LogCapture::Text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (const std::string& line : m_lines)
        all += line + "\n";
    return all;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
