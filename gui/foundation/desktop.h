// The desktop around the GUI: which one runs, and starting its browser, mail and file openers.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <set>
#include <string>
#include <vector>

// Desktop kinds found by DetectDesktop.
enum DesktopKind { kDesktopNone = -1, kDesktopGnome = 0, kDesktopKde = 1, kDesktopXfce = 2 };

// Written once at start-up on the GUI thread, read afterwards.
struct DesktopState {
    int kind = kDesktopNone;
    wxString gnomeVersion;      // "0.0.0" when GNOME runs and gave no version
    wxString autostartFolder;   // ends with "/"; KDE and XFCE only
};
const DesktopState& GetDesktopState();
void DetectDesktop();
// Tests only.
void SetDesktopKindForTest(int kind);

// External programs run without a shell: argv[0] is looked up in PATH and
// every argument reaches the program as one word, whatever it holds, so text
// from outside never becomes shell syntax.

// Runs `argv` (in `workFolder` when given), reads at most *size bytes of its
// output into `buffer`, stores the count, waits for it to end. False when it
// cannot be started.
bool RunCommand(const std::vector<std::string>& argv, char* buffer, size_t* size,
                const std::string& workFolder = std::string());
// Starts `argv` and returns at once; the program is reaped when it ends.
bool SpawnDetached(const std::vector<std::string>& argv);
// The full path of an executable `name` in PATH, empty when there is none.
wxString FindProgramInPath(const wxString& name);

// One browser launch.
class CUrlLauncher {
public:
    CUrlLauncher() = default;

    // Finds kfmclient, gnome-open and exo-open, then picks one by the desktop kind.
    void DetectLaunchers();
    void SetUseDefaultBrowser(bool use);
    // A command of the user's (its own arguments split into words, no shell).
    void SetCommand(const wxString& command);
    void Open(const wxString& url);

    const wxArrayString& GetCommand() const { return m_command; }

private:
    wxArrayString m_kde;
    wxArrayString m_gnome;
    wxArrayString m_xfce;
    wxArrayString m_command;
    wxArrayString m_extraArguments;
    bool m_useDefaultBrowser = true;
};

// The browser of the general options' run-time switch (not stored; off and empty at start).
void SetRuntimeBrowser(bool enabled, const wxString& command);

void OpenUrl(const wxString& url);
void SendMail(const wxString& address, const wxString& subject, const wxString& body);
int LaunchFile(const wxString& path);
// Unpacks the archive (which lies in `folder`) there with unzip, overwriting.
bool UnzipArchive(const wxString& archive, const wxString& folder);
bool ChangeFileMode(const wxString& path, const wxString& mode);

// Notices when the system's DNS servers change. GUI thread.
class CDnsDetector {
public:
    explicit CDnsDetector(const std::set<std::string>& initial = {},
                          const std::string& resolverFile = "/etc/resolv.conf");
    bool HasChanged();

    static std::set<std::string> ReadServers(const std::string& resolverFile);

private:
    std::set<std::string> m_servers;
    std::string m_resolverFile;
};
