// Start-at-login entries of the GNOME, KDE and Xfce desktops.
#include "app/startup_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "dialogs/message_box.h"
#include "foundation/atomic_file.h"
#include "foundation/desktop.h"
#include "foundation/general_options.h"
#include "foundation/utf8.h"

namespace {

// Start-up files are read by the desktop, not secret: the user's own ordinary files.
constexpr int kStartupFileMode = 0644;
// Creates and removes the entry that starts the program at login, in the form the current desktop
// reads: an autostart desktop file, a shell script for KDE, or a numbered client in the session
// list of an older GNOME. CreateStartupEntry and RemoveStartupEntry choose the form from the
// desktop state, and both must choose alike so that removal finds what creation wrote. The
// creating paths get the program's path from FindStartupExecutable, and text is written through
// WriteStartupFile, which makes missing folders first. Failures are reported by language key
// through ShowError.
constexpr mode_t kStartupFolderMode = 0755;
// The program's client in a GNOME 2 session list.
constexpr const char* kCountPrefix = "num_clients=";
// The leading comma ties the match to the end of the client number, as in "0,Program=".
constexpr const char* kProgramKey = ",Program=";

// Takes precedence over the program's argv[0] when it is not empty; see FindStartupExecutable.
wxString g_invocationPath;
// While unset, errors appear in a message box.
std::function<void(const char*)> g_errorReporter;

std::string HomeFolder()
{
    std::string home = ToUtf8(wxGetHomeDir());
    // The result ends in a slash, so callers can append a relative file name directly.
    if (home.empty() || home.back() != '/')
        home += '/';
    return home;
}

void ShowError(const char* key)
{
    if (g_errorReporter)
        g_errorReporter(key);
    else
        ShowErrorBox(nullptr, key);
}

// Makes the folder and its missing parents with mkdir(2); true when it exists afterwards.
bool MakeFolders(const std::string& folder)
{
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 passes over a leading slash. For "/home/u/x" the paths made are
        // "/home", "/home/u" and, once no slash is left, the whole text.
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty())
            continue;
        // A folder that already exists is no failure, which is the usual case for the upper
        // levels.
        if (::mkdir(path.c_str(), kStartupFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info{};
    // EEXIST is also reported when a plain file has the name, so only this test proves that the
    // result is a folder.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The four lines of the program's client numbered `number`.
std::vector<std::string> ClientLines(int number, const std::string& program)
{
    std::string k = std::to_string(number);
    return {k + ",RestartStyleHint=3\n", k + ",Priority=50\n", k + ",RestartCommand=" + program + "\n",
            k + kProgramKey + program + "\n"};
}

// The file's lines, each with its line feed when it had one; false when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed ends at the end of the file: "a\nb" gives "a\n" and "b".
        // Joining the lines gives back the exact bytes, and an empty file gives no lines but still
        // succeeds.
        size_t next = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, next - start));
        start = next;
    }
    return true;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The count of a "num_clients=" line, as a decimal number (0 for anything else).
long CountOf(const std::string& line)
{
    return std::strtol(line.c_str() + std::strlen(kCountPrefix), nullptr, 10);
}

std::string CountLine(long count)
{
    return std::string(kCountPrefix) + std::to_string(count) + "\n";
}

// The client number of a line "<k>,...", or -1 when the text before its first comma is not a number.
long ClientNumber(const std::string& line)
{
    size_t comma = line.find(',');
    // "12,Priority=50" gives 12; "[Default]" has no comma and ",x" has no number, so both give -1.
    if (comma == 0 || comma == std::string::npos)
        return -1;
    for (size_t i = 0; i < comma; ++i)
        if (line[i] < '0' || line[i] > '9')
            return -1;
    return std::strtol(line.c_str(), nullptr, 10);
}

bool NamesProgram(const std::string& line, const std::string& program)
{
    return line.find(kProgramKey) != std::string::npos && line.find(program) != std::string::npos;
}

// Adds the program to the session list unless a client already names it. The existing file is
// copied line by line into `lines`, and the count line is corrected only at the end, because
// whether the program is present is known only after the last line.
void AddGnomeSessionClient()
{
    std::string program = ToUtf8(FindStartupExecutable());
    if (program.empty()) {
        ShowError("error_append_login_item_missing_executable");
        return;
    }
    std::string path = HomeFolder() + kGnomeSessionFile;
    std::vector<std::string> lines;
    if (!wxFileExists(FromUtf8(path))) {
        // A new file holds one client, numbered 0, under a count of 1.
        lines = {"\n", "[Default]\n", CountLine(1)};
        for (std::string& line : ClientLines(0, program))
            lines.push_back(line);
    } else {
        std::vector<std::string> read;
        if (!ReadLines(path, read)) {
            ShowError("error_parse_gnome_configuration");
            return;
        }
        long count = 0;
        long countLine = -1;
        bool present = false;
        for (const std::string& line : read) {
            // Once the program is present, later count lines are copied like ordinary lines.
            if (StartsWith(line, kCountPrefix) && !present) {
                count = CountOf(line);
                if (count != 0) {
                    // The position in `lines` stays valid because lines are only appended after
                    // it.
                    countLine = static_cast<long>(lines.size());
                    lines.push_back(CountLine(count));
                    continue;
                }
                // An empty list: the program becomes its only client; what follows stays as it was.
                lines.push_back(CountLine(1));
                for (std::string& client : ClientLines(0, program))
                    lines.push_back(client);
                present = true;
                continue;
            }
            lines.push_back(line);
            if (!present && NamesProgram(line, program))
                present = true;
        }
        if (!present) {
            // Without this, the first client line would run on from an unfinished last line.
            if (!lines.empty() && lines.back().back() != '\n')
                lines.back() += '\n';
            // Clients are numbered from 0, so the old count is the next free number: with
            // "num_clients=2" the clients are 0 and 1, the program becomes 2 and the count line
            // becomes 3.
            for (std::string& client : ClientLines(static_cast<int>(count), program))
                lines.push_back(client);
            if (countLine >= 0)
                lines[static_cast<size_t>(countLine)] = CountLine(count + 1);
        }
    }
    if (WriteStartupFile(FromUtf8(path), lines, false) == kStartupFileNotWritten)
        ShowError("error_parse_gnome_configuration");
}

// Works in two passes: the first finds the program's client and the count line, the second drops
// that client's lines and closes the gap in the numbering. With clients 0, 1 and 2 and the program
// at 1, the lines of 1 go, "2,Priority=50" becomes "1,Priority=50" and the count falls from 3 to
// 2.
void RemoveGnomeSessionClient()
{
    std::string program = ToUtf8(FindStartupExecutable());
    std::string path = HomeFolder() + kGnomeSessionFile;
    if (program.empty() || !wxFileExists(FromUtf8(path)))
        return;
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
        ShowError("error_parse_gnome_configuration");
        return;
    }
    long count = 0;
    long countLine = -1;
    long ours = -1;
    long seen = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (StartsWith(line, kCountPrefix) && countLine < 0) {
            count = CountOf(line);
            // An empty list has no client to remove, so the file stays untouched.
            if (count == 0)
                return;
            countLine = static_cast<long>(i);
            continue;
        }
        // The client's number is taken as the count of program lines before its own, not read from
        // the line. This relies on the clients standing in the file in number order, starting at
        // 0.
        if (ours < 0 && line.find(kProgramKey) != std::string::npos) {
            if (line.find(program) != std::string::npos)
                ours = seen;
            else
                ++seen;
        }
    }
    // The program is not in the list, so the file is not rewritten.
    if (ours < 0)
        return;
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (static_cast<long>(i) == countLine) {
            kept.push_back(CountLine(count - 1));
            continue;
        }
        // Headers and blank lines give -1, which is below any value of `ours`, so they are kept as
        // they are.
        long number = ClientNumber(line);
        if (number == ours)
            continue;
        // Only the number before the comma changes; the rest of the line, comma included, is
        // carried over.
        if (number > ours)
            kept.push_back(std::to_string(number - 1) + line.substr(line.find(',')));
        else
            kept.push_back(line);
    }
    if (WriteStartupFile(FromUtf8(path), kept, false) != kStartupFileWritten)
        ShowError("error_parse_gnome_configuration");
}

void CreateAutostartDesktopFile()
{
    std::string program = ToUtf8(FindStartupExecutable());
    if (program.empty()) {
        ShowError("error_append_login_item_missing_executable");
        return;
    }
    // The path is quoted because the desktop splits the Exec value into arguments; a folder name
    // with a blank would otherwise break it apart.
    std::vector<std::string> lines = {"[Desktop Entry]\n",
                                      "Encoding=UTF-8\n",
                                      "Name=KavrinQuorvel\n",
                                      "Comment=VoIP Softphone\n",
                                      "Exec=" + QuoteForDesktopExec(program) + "\n",
                                      "Terminal=false\n",
                                      "Icon=\n",
                                      "Type=Application\n"};
    if (WriteStartupFile(FromUtf8(HomeFolder() + kAutostartDesktopFile), lines, false) != kStartupFileWritten)
        ShowError("error_create_startup_entry");
}

void CreateKdeAutostartScript()
{
    const wxString& folder = GetDesktopState().autostartFolder;
    if (folder.empty()) {
        ShowError("error_append_login_item_missing_folder");
        return;
    }
    std::string program = ToUtf8(FindStartupExecutable());
    if (program.empty()) {
        ShowError("error_append_login_item_missing_executable");
        return;
    }
    // The script needs its execute permission, so there are two failures: nothing was written, or
    // the file is there but its mode could not be changed. Each has its own message.
    int result = WriteStartupFile(folder + kKdeAutostartScript, {"#!/bin/sh\n", QuoteForShell(program) + "\n"}, true);
    if (result == kStartupFileNotWritten)
        ShowError("error_create_startup_entry");
    else if (result == kStartupFileModeNotChanged)
        ShowError("error_change_permissions");
}

bool GnomeReadsAutostartFolder()
{
    // Decides between the autostart folder and the session list; the version equal to the limit
    // already uses the folder.
    return CompareVersions(GetDesktopState().gnomeVersion, kGnomeAutostartVersion) >= 0;
}

// A character the desktop file's Exec= rules reserve, or one a shell reads specially.
bool IsReserved(char c)
{
    // strchr also finds the zero that ends the set, so a zero byte counts as reserved.
    return std::strchr(" \t\n\"'\\><~|&;$*?#()`%[]{}!=", c) != nullptr;
}

bool NeedsQuoting(const std::string& path)
{
    for (char c : path)
        if (IsReserved(c))
            return true;
    return false;
}

}  // namespace

void SetStartupErrorReporter(std::function<void(const char*)> reporter)
{
    g_errorReporter = std::move(reporter);
}

void SetStartupInvocationPath(const wxString& path)
{
    g_invocationPath = path;
}

// Turns the way the program was invoked into a path. An absolute path is returned as given, a bare
// name is looked up in PATH as a shell would, and any other relative path is joined to the current
// folder. An empty result means the program was not found, and callers must check for it.
wxString FindStartupExecutable()
{
    wxString invoked = g_invocationPath;
    if (invoked.empty() && wxTheApp && wxTheApp->argc > 0)
        invoked = wxTheApp->argv[0];
    if (invoked.empty())
        return wxString();
    if (invoked.StartsWith("/"))
        return invoked;
    if (invoked.Find('/') == wxNOT_FOUND) {
        wxString path;
        if (!wxGetEnv("PATH", &path))
            return wxString();
        // Folders are tried in PATH order and the first one with a file of that name wins; empty
        // entries are passed over.
        wxStringTokenizer folders(path, ":", wxTOKEN_RET_EMPTY_ALL);
        while (folders.HasMoreTokens()) {
            wxString folder = folders.GetNextToken();
            if (folder.empty())
                continue;
            if (!folder.EndsWith("/"))
                folder += "/";
            if (wxFileExists(folder + invoked))
                return folder + invoked;
        }
        return wxString();
    }
    // Any other relative path names a file from the current folder.
    if (invoked.StartsWith("./"))
        invoked = invoked.Mid(2);
    // The current folder is read at the time of the call, so the result is right only while the
    // program has not moved to another folder since it was started.
    wxString current = wxGetCwd();
    if (!current.EndsWith("/"))
        current += "/";
    return current + invoked;
}

int WriteStartupFile(const wxString& path, const std::vector<std::string>& lines, bool executable)
{
    std::string file = ToUtf8(path);
    size_t slash = file.rfind('/');
    // A file directly under "/" or a bare file name has no folder to make.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(file.substr(0, slash)))
        return kStartupFileNotWritten;
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line;
    if (!WriteFileAtomically(file, bytes, kStartupFileMode))
        return kStartupFileNotWritten;
    // umask can only be read by setting it, hence the call with 0 and the immediate restore.
    if (executable) {
        // "+x": execute for everyone the creation mask lets have it.
        mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info{};
        // With a mode of 0644 and a mask of 022 the result is 0755; with a mask of 077 only the
        // owner gains execute, giving 0744. The final 07777 strips the file type bits that st_mode
        // also carries.
        if (::stat(file.c_str(), &info) != 0 || ::chmod(file.c_str(), (info.st_mode | (0111 & ~mask)) & 07777) != 0)
            return kStartupFileModeNotChanged;
    }
    return kStartupFileWritten;
}

int CompareVersions(const wxString& left, const wxString& right)
{
    wxStringTokenizer a(left, ".", wxTOKEN_RET_EMPTY_ALL);
    wxStringTokenizer b(right, ".", wxTOKEN_RET_EMPTY_ALL);
    // Parts are compared as numbers and a missing part counts as 0, so "2.10" is above "2.8", and
    // "2.8" equals "2.8.0". The loop runs until both versions are used up.
    while (a.HasMoreTokens() || b.HasMoreTokens()) {
        long x = 0;
        long y = 0;
        if (a.HasMoreTokens())
            a.GetNextToken().ToLong(&x);
        if (b.HasMoreTokens())
            b.GetNextToken().ToLong(&y);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string QuoteForDesktopExec(const std::string& path)
{
    // "%" is among the reserved characters, so a path with one is both doubled and quoted:
    // /opt/50% becomes "/opt/50%%".
    bool quoted = NeedsQuoting(path);
    std::string value;
    for (char c : path) {
        if (c == '%') {
            // The key's own field codes start with "%".
            value += "%%";
        } else if (quoted && (c == '"' || c == '`' || c == '$')) {
            // Escaped for the quoting, and that backslash again for the string value.
            value += "\\\\";
            value += c;
        } else if (quoted && c == '\\') {
            // The quoting turns one backslash into two, and the string value doubles each of
            // these, which makes four.
            value += "\\\\\\\\";
        } else {
            value += c;
        }
    }
    return quoted ? "\"" + value + "\"" : value;
}

// Inside single quotes a shell takes every character literally except the single quote itself. For
// that one the quoted text is closed, an escaped quote is added and the quoting reopened: it's
// becomes 'it'\''s'.
std::string QuoteForShell(const std::string& path)
{
    if (!NeedsQuoting(path))
        return path;
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void CreateStartupEntry()
{
    switch (GetDesktopState().kind) {
    case kDesktopGnome:
        if (GnomeReadsAutostartFolder())
            CreateAutostartDesktopFile();
        else
            AddGnomeSessionClient();
        break;
    case kDesktopXfce:
        CreateAutostartDesktopFile();
        break;
    case kDesktopKde:
        CreateKdeAutostartScript();
        break;
    // On any other desktop nothing is created and no error is shown.
    default:
        break;
    }
}

void RemoveStartupEntry()
{
    wxString desktopFile = FromUtf8(HomeFolder() + kAutostartDesktopFile);
    switch (GetDesktopState().kind) {
    case kDesktopKde: {
        const wxString& folder = GetDesktopState().autostartFolder;
        // A script that is already gone is no error; only a file that exists and cannot be removed
        // is reported.
        if (!folder.empty() && wxFileExists(folder + kKdeAutostartScript) && !wxRemoveFile(folder + kKdeAutostartScript))
            ShowError("error_remove_startup_entry");
        break;
    }
    case kDesktopXfce:
        if (wxFileExists(desktopFile))
            wxRemoveFile(desktopFile);
        break;
    case kDesktopGnome:
        // Uses the same version test as CreateStartupEntry, so the removal looks in the place
        // where the entry was made.
        if (!GnomeReadsAutostartFolder())
            RemoveGnomeSessionClient();
        else if (wxFileExists(desktopFile) && !wxRemoveFile(desktopFile))
            ShowError("error_remove_startup_entry");
        break;
    default:
        break;
    }
}

void InstallStartupEntryHandlers()
{
    // Both functions are registered together because they must agree on the place of the entry for
    // each desktop.
    CGeneralOptions::SetStartupEntryHandlers(CreateStartupEntry, RemoveStartupEntry);
}
