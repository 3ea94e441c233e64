// The GUI's debug log.
#include "foundation/debug_log.h"

#include <wx/datetime.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <cstdio>
#include <vector>

#include "bindings/engine_table.h"
#include "foundation/path.h"
#include "foundation/utf8.h"
#include "foundation/worker_thread.h"

namespace {

CDebugLog* g_log = nullptr;
wxTextCtrl* g_logControl = nullptr;
std::function<void(const wxString&, int)> g_observer;

// Carries one line to the log window on the GUI thread.
class CWriteLog : public CWorkerThread {
public:
    explicit CWriteLog(const wxString& text) : m_text(text) {}
    bool OnComplete() override
    {
        // The window may have gone while the line travelled: use the control of now.
        AppendLogLine(g_logControl, m_text);
        return false;
    }

private:
    wxString m_text;
};

}  // namespace

CDebugLog::CDebugLog(int level) : m_level(level)
{
    g_log = this;
}

CDebugLog::~CDebugLog()
{
    StopFileLogging();
    g_log = nullptr;
}

void Log(const wxString& text, int level)
{
    CDebugLog* log = g_log;
    if (!log || level > log->m_level)
        return;
    if (g_observer)
        g_observer(text, level);
    LogToWindow(text);
    if (log->m_fileLogging && EngineApi().WriteLog)
        EngineApi().WriteLog(ToUtf8(text).c_str());
}

void LogFormat(int level, const char* format, ...)
{
    if (!g_log || level > g_log->m_level)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buffer(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0)
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    Log(FromUtf8(buffer.data()), level);
}

void SetLogLevel(int level)
{
    if (g_log)
        g_log->m_level = level;
}

int GetLogLevel()
{
    return g_log ? g_log->m_level : 0;
}

bool IsFileLogging()
{
    return g_log && g_log->m_fileLogging;
}

wxString GetLogFileName()
{
    return g_log ? g_log->m_logFile : wxString();
}

bool StartFileLogging(const wxString& folder)
{
    if (!g_log)
        return false;
    if (g_log->m_fileLogging)
        return true;
    CPath path(folder.empty() ? wxGetHomeDir() : folder, '/');
    path.Append(wxDateTime::Now().Format("logfile_%Y%m%d_%H%M%S.txt"), '/');
    g_log->m_logFile = path;
    g_log->m_fileLogging = EngineApi().OpenLogFile && EngineApi().OpenLogFile(ToUtf8(path).c_str()) == 0;
    return g_log->m_fileLogging;
}

void StopFileLogging()
{
    if (!g_log || !g_log->m_fileLogging)
        return;
    if (EngineApi().DisableLogging)
        EngineApi().DisableLogging();
    g_log->m_fileLogging = false;
}

void SetLogObserver(std::function<void(const wxString&, int)> observer)
{
    g_observer = std::move(observer);
}

void SetLogWindowControl(wxTextCtrl* control)
{
    g_logControl = control;
}

void LogToWindow(const wxString& text)
{
    if (!g_logControl || text.empty())
        return;
    if (wxThread::IsMain())
        AppendLogLine(g_logControl, text);
    else
        PostToGuiThread(new CWriteLog(text));
}

wxString FormatLogLine(const wxString& text, const wxDateTime& when)
{
    wxString line = when.Format("%Y-%m-%d %H:%M:%S") + ": " + text;
    if (!text.EndsWith("\n"))
        line += "\n";
    return line;
}

void AppendLogLine(wxTextCtrl* control, const wxString& text)
{
    if (control)
        control->AppendText(FormatLogLine(text, wxDateTime::Now()));
}

wxString GetLogWindowText()
{
    return g_logControl ? g_logControl->GetValue() : wxString();
}
