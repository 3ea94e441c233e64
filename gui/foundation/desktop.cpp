// The desktop around the GUI.
#include "foundation/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/cmdline.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/debug_log.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"

extern char** environ;

namespace {

// Output bounds of the probing commands.
constexpr size_t kVersionOutput = 256;
constexpr size_t kPathOutput = 1024;
constexpr size_t kUnzipOutput = 1024;

DesktopState g_desktop;
bool g_runtimeBrowser = false;
wxString g_runtimeBrowserCommand;

// Spawn attributes shared by every child: default signal handling (the
// program ignores SIGPIPE, which its children must not inherit).
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

std::vector<char*> Argv(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

std::vector<std::string> Words(const wxArrayString& words)
{
    std::vector<std::string> out;
    for (const wxString& word : words)
        out.push_back(ToUtf8(word));
    return out;
}

std::string RunForOutput(const std::vector<std::string>& argv, size_t limit, bool* started = nullptr)
{
    std::string output(limit, '\0');
    size_t size = limit;
    bool ok = RunCommand(argv, output.data(), &size);
    if (started)
        *started = ok;
    output.resize(ok ? size : 0);
    return output;
}

// The process listing's equivalent without a shell: any process whose command
// line names xfce4-session, in any case.
bool XfceSessionRuns()
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        if (FromUtf8(all.str()).Lower().Contains("xfce4-session")) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

wxArrayString SplitCommand(const wxString& command)
{
    return wxCmdLineParser::ConvertStringToArgs(command, wxCMD_LINE_SPLIT_UNIX);
}

}  // namespace

const DesktopState& GetDesktopState()
{
    return g_desktop;
}

void SetDesktopKindForTest(int kind)
{
    g_desktop.kind = kind;
}

void DetectDesktop()
{
    g_desktop = DesktopState();
    if (wxGetEnv("GNOME_DESKTOP_SESSION_ID", nullptr)) {
        g_desktop.kind = kDesktopGnome;
        g_desktop.gnomeVersion = "0.0.0";
        wxString output = FromUtf8(RunForOutput({"gnome-session", "--version"}, kVersionOutput));
        wxStringTokenizer lines(output, "\n");
        const wxString prefix = "gnome gnome-session ";
        while (lines.HasMoreTokens()) {
            wxString line = lines.GetNextToken();
            if (line.Lower().StartsWith(prefix))
                g_desktop.gnomeVersion = line.Mid(prefix.length());
        }
        return;
    }
    if (wxGetEnv("KDE_FULL_SESSION", nullptr)) {
        g_desktop.kind = kDesktopKde;
        bool started = false;
        wxString output = FromUtf8(RunForOutput({"kde-config", "--userpath", "autostart"}, kPathOutput, &started));
        if (started) {
            output.Replace("\r\n", "");
            output.Replace("\n", "");
            if (!output.EndsWith("/"))
                output += "/";
            g_desktop.autostartFolder = output;
        }
        return;
    }
    if (XfceSessionRuns()) {
        g_desktop.kind = kDesktopXfce;
        wxString home = wxGetHomeDir();
        if (!home.EndsWith("/"))
            home += "/";
        g_desktop.autostartFolder = home + "Desktop/Autostart/";
    }
}

bool RunCommand(const std::vector<std::string>& argv, char* buffer, size_t* size, const std::string& workFolder)
{
    if (argv.empty() || !buffer || !size)
        return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], STDOUT_FILENO);
    if (!workFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, workFolder.c_str());
    std::vector<char*> args = Argv(argv);
    pid_t pid = -1;
    int result = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    ::close(pipeFds[1]);
    if (result != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    size_t capacity = *size;
    size_t got = 0;
    while (got < capacity) {
        ssize_t n = ::read(pipeFds[0], buffer + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *size = got;
    return true;
}

bool SpawnDetached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    SpawnSetup setup;
    std::vector<char*> args = Argv(argv);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ) != 0)
        return false;
    // Reaped off the GUI thread so no finished program lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

wxString FindProgramInPath(const wxString& name)
{
    wxString path;
    if (name.empty() || name.Contains("/") || !wxGetEnv("PATH", &path))
        return wxString();
    wxStringTokenizer folders(path, ":");
    while (folders.HasMoreTokens()) {
        wxString folder = folders.GetNextToken();
        if (folder.empty())
            continue;
        wxString candidate = folder + "/" + name;
        std::string bytes = ToUtf8(candidate);
        struct stat info {};
        if (::stat(bytes.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(bytes.c_str(), X_OK) == 0)
            return candidate;
    }
    return wxString();
}

void CUrlLauncher::DetectLaunchers()
{
    m_kde.clear();
    m_gnome.clear();
    m_xfce.clear();
    wxString kde = FindProgramInPath("kfmclient");
    if (!kde.empty()) {
        m_kde.Add(kde);
        m_kde.Add("openURL");
    }
    wxString gnome = FindProgramInPath("gnome-open");
    if (!gnome.empty())
        m_gnome.Add(gnome);
    wxString xfce = FindProgramInPath("exo-open");
    if (!xfce.empty())
        m_xfce.Add(xfce);

    auto pick = [this](const wxArrayString& a, const wxArrayString& b, const wxArrayString& c) {
        m_command = !a.empty() ? a : !b.empty() ? b : c;
    };
    switch (GetDesktopState().kind) {
    case kDesktopGnome:
        pick(m_gnome, m_kde, m_xfce);
        break;
    case kDesktopKde:
        pick(m_kde, m_gnome, m_xfce);
        break;
    case kDesktopXfce:
        pick(m_xfce, m_kde, m_gnome);
        break;
    default:
        break;
    }
}

void CUrlLauncher::SetUseDefaultBrowser(bool use)
{
    m_useDefaultBrowser = use;
    if (!use)
        DetectLaunchers();
}

void CUrlLauncher::SetCommand(const wxString& command)
{
    SetUseDefaultBrowser(false);
    m_command = SplitCommand(command);
}

void CUrlLauncher::Open(const wxString& url)
{
    if (url.empty()) {
        Log("Cannot open empty URL.", kLogAlways);
        return;
    }
    if (m_useDefaultBrowser) {
        wxLaunchDefaultBrowser(url);
        return;
    }
    if (m_command.empty()) {
        Log("No browser launcher found.", kLogAlways);
        return;
    }
    std::vector<std::string> argv = Words(m_command);
    for (const std::string& word : Words(m_extraArguments))
        argv.push_back(word);
    argv.push_back(ToUtf8(url));
    SpawnDetached(argv);
}

void SetRuntimeBrowser(bool enabled, const wxString& command)
{
    g_runtimeBrowser = enabled;
    g_runtimeBrowserCommand = command;
}

void OpenUrl(const wxString& url)
{
    if (url.empty())
        return;
    CUrlLauncher launcher;
    if (g_runtimeBrowser && !g_runtimeBrowserCommand.empty())
        launcher.SetCommand(g_runtimeBrowserCommand);
    else
        launcher.SetUseDefaultBrowser(false);
    launcher.Open(url);
}

void SendMail(const wxString& address, const wxString& subject, const wxString& body)
{
    OpenUrl("mailto:" + address + "?subject=" + UrlEncode(subject) + "&body=" + UrlEncode(body));
}

int LaunchFile(const wxString& path)
{
    if (path.empty()) {
        Log("Launching file: missing file name to open.", kLogAlways);
        return 0;
    }
    std::string file = ToUtf8(path);
    switch (GetDesktopState().kind) {
    case kDesktopGnome:
        SpawnDetached({"gnome-open", file});
        break;
    case kDesktopKde:
        SpawnDetached({"kfmclient", "exec", file});
        break;
    case kDesktopXfce:
        SpawnDetached({"exo-open", file});
        break;
    default:
        Log("Unknown desktop manager, failed to launch " + path, kLogAlways);
        break;
    }
    return 0;
}

bool UnzipArchive(const wxString& archive, const wxString& folder)
{
    wxString name = archive.AfterLast('/');
    // A name that starts with "-" must not read as an option.
    if (name.StartsWith("-"))
        name = "./" + name;
    std::string output(kUnzipOutput, '\0');
    size_t size = output.size();
    return RunCommand({"unzip", "-o", ToUtf8(name)}, output.data(), &size, ToUtf8(folder));
}

bool ChangeFileMode(const wxString& path, const wxString& mode)
{
    std::string output(kPathOutput, '\0');
    size_t size = output.size();
    return RunCommand({"chmod", ToUtf8(mode), "--", ToUtf8(path)}, output.data(), &size);
}

CDnsDetector::CDnsDetector(const std::set<std::string>& initial, const std::string& resolverFile)
    : m_servers(initial), m_resolverFile(resolverFile)
{
    HasChanged();
}

bool CDnsDetector::HasChanged()
{
    std::set<std::string> current = ReadServers(m_resolverFile);
    if (current == m_servers)
        return false;
    m_servers = std::move(current);
    return true;
}

std::set<std::string> CDnsDetector::ReadServers(const std::string& resolverFile)
{
    std::set<std::string> servers;
    std::ifstream in(resolverFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (words >> keyword >> address && keyword == "nameserver")
            servers.insert(address);
    }
    return servers;
}
