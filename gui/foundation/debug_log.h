// The GUI's debug log: levelled lines for the log window and, while enabled, the engine's log file.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdarg>
#include <functional>

class wxTextCtrl;

// Levels in use: 0 always shown, 3 details shown only while the debug log is on.
inline constexpr int kLogAlways = 0;
inline constexpr int kLogDetail = 3;

// One instance, owned by the phone model. Level, flag and path are changed on
// the GUI thread only and read without a lock from any thread.
class CDebugLog {
public:
    explicit CDebugLog(int level);
    ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    int m_level;
    bool m_fileLogging = false;
    wxString m_logFile;
};

// Drops the line when there is no log or its level is above the current one.
// Any thread. Never give it a password or a key.
void Log(const wxString& text, int level);
void LogFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

void SetLogLevel(int level);
int GetLogLevel();
bool IsFileLogging();
wxString GetLogFileName();

// Has the engine write the log file "logfile_%Y%m%d_%H%M%S.txt" in `folder`
// (the home folder when empty); true when file logging is on afterwards.
bool StartFileLogging(const wxString& folder);
void StopFileLogging();

// Sees every line that passes the level filter (tests and the headless program).
void SetLogObserver(std::function<void(const wxString& text, int level)> observer);

// The log window's text control (null when there is none); set by the window.
void SetLogWindowControl(wxTextCtrl* control);
// Appends `text` to the log window: at once on the GUI thread, through a job from elsewhere.
void LogToWindow(const wxString& text);
// One window line: local time "%Y-%m-%d %H:%M:%S", ": ", the text, a newline unless it has one.
wxString FormatLogLine(const wxString& text, const wxDateTime& when);
void AppendLogLine(wxTextCtrl* control, const wxString& text);
wxString GetLogWindowText();
