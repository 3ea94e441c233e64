// Start at login: the entry the detected desktop reads at login (an autostart
// desktop file, a GNOME 2 session client or a KDE launcher), made or removed
// as the general setting "start_with_os" asks.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// Where each desktop looks, inside the home folder or the KDE autostart folder.
inline constexpr const char* kAutostartDesktopFile = ".config/autostart/KavrinQuorvel.desktop";
inline constexpr const char* kGnomeSessionFile = ".gnome2/session-manual";
inline constexpr const char* kKdeAutostartScript = "KavrinQuorvel.sh";
// GNOME session managers from this version on read the autostart folder.
inline constexpr const char* kGnomeAutostartVersion = "2.14.0";

// Results of WriteStartupFile.
enum StartupFileResult { kStartupFileWritten = 0, kStartupFileNotWritten = 1, kStartupFileModeNotChanged = 2 };

// All on the GUI thread (run while the settings are applied); each failure is
// shown in the error box with its language key.
void CreateStartupEntry();
void RemoveStartupEntry();
// Hooks the two into the general settings.
void InstallStartupEntryHandlers();

// The program's full path from the path it was started by (argv[0] unless set
// with SetStartupInvocationPath); empty when it cannot be found.
wxString FindStartupExecutable();
void SetStartupInvocationPath(const wxString& path);
// Where the failures go instead of the error box (tests); null restores the box.
void SetStartupErrorReporter(std::function<void(const char*)> reporter);
// Makes the folder (and its parents) and replaces the file with the bytes of `lines` in one step.
int WriteStartupFile(const wxString& path, const std::vector<std::string>& lines, bool executable);
// Dotted version numbers compared field by field, a missing field counting as 0: <0, 0 or >0.
int CompareVersions(const wxString& left, const wxString& right);
// A path as one word of a desktop file's Exec= line and of a shell script;
// a path without blanks or reserved characters stays as it is.
std::string QuoteForDesktopExec(const std::string& path);
std::string QuoteForShell(const std::string& path);
