// The program itself under the test's Xvfb and openbox, in a home folder of
// the test's own, with the real engine on ports the test picked: started,
// looked at through the X server, driven with xdotool and ended as a user ends it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "gui_test_support.h"
#include "peer_process.h"
#include "read_file.h"
#include "run_shell.h"
#include "test_ports.h"

// The main window's title in the default skin.
inline constexpr const char* kMainTitle = "Kavrin Quorvel";

// One run of the program; killed (and reaped) when the object goes.
class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Starts the program with `args` and the environment given (NAME=value entries).
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               const std::string& logFile)
    {
        std::vector<std::string> argv = {KQ_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& arg : argv)
            argp.push_back(arg.data());
        argp.push_back(nullptr);
        std::vector<std::string> env(environment);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int result = ::posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            m_pid = -1;
        return m_pid > 0;
    }
    // Waits up to `limit` for the end; the exit code, or -1 (still running or killed by a signal).
    int WaitExit(std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void Kill(int signal)
    {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    bool Running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The X server's view of a top-level window found by its title.
struct XWindowInfo {
    bool found = false;
    bool viewable = false;
    wxRect rect;
    std::string id;
};

// The window named by `selector` ("-name 'title'" or "-id 0x...").
inline XWindowInfo FindXWindowBy(const std::string& selector)
{
    XWindowInfo info;
    std::string text = RunShell("xwininfo " + selector + " 2>/dev/null");
    auto number = [&](const std::string& label) {
        size_t at = text.find(label);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
    };
    size_t id = text.find("Window id: ");
    if (id == std::string::npos)
        return info;
    info.found = true;
    info.id = text.substr(id + 11, text.find(' ', id + 11) - id - 11);
    info.viewable = text.find("IsViewable") != std::string::npos;
    info.rect = wxRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                       number("Height:"));
    return info;
}

inline XWindowInfo FindXWindow(const std::string& title)
{
    return FindXWindowBy("-name '" + title + "'");
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        REQUIRE_PROGRAMS("openbox", "xdotool", "xwininfo", "xprop");
        openbox = std::make_unique<COpenbox>();
        ASSERT_TRUE(openbox->WaitReady()) << "openbox did not start";
        home = dir.Path() / "home";
        settings = home / ".KavrinQuorvel";
        std::filesystem::create_directories(settings);
        ::chmod(settings.c_str(), 0700);
        sipPort = FreeUdpPort();
        iaxPort = FreeUdpPort();
    }

    // A Config.xml that makes this start not the first one and keeps the engine on the test's ports.
    void WriteConfig(const std::string& generalExtra = "", const std::string& extra = "")
    {
        std::ofstream(settings / "Config.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options><general><start_with_os>0</start_with_os>"
            << "<check_for_updates>0</check_for_updates>" << generalExtra << "</general>"
            << "<profile><dont_signup>1</dont_signup></profile>"
            << "<sip_options><port>" << sipPort << "</port></sip_options>"
            << "<iax_options><port>" << iaxPort << "</port></iax_options>" << extra << "</options>\n";
    }
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env = {"HOME=" + home.string(), "DISPLAY=" + std::string(std::getenv("DISPLAY")),
                                        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                        // The engine's leak report is the engine tests' business.
                                        "ASAN_OPTIONS=detect_leaks=0", "LANG=C.UTF-8"};
        // An extra entry replaces the one of the same name.
        for (const std::string& entry : extra) {
            std::string name = entry.substr(0, entry.find('=') + 1);
            env.erase(std::remove_if(env.begin(), env.end(),
                                     [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; }),
                      env.end());
            env.push_back(entry);
        }
        return env;
    }
    std::string LogFile() const { return (dir.Path() / "program.log").string(); }
    std::string Log() const
    {
        return ReadFile(LogFile());
    }
    bool Start(ProgramRun& run, const std::vector<std::string>& args = {},
               const std::vector<std::string>& extraEnvironment = {})
    {
        return run.Start(args, Environment(extraEnvironment), LogFile());
    }
    // Starts the program and waits for its main window on screen.
    XWindowInfo StartMainWindow(ProgramRun& run)
    {
        EXPECT_TRUE(Start(run));
        XWindowInfo window = WaitWindow(kMainTitle);
        EXPECT_TRUE(window.viewable) << Log();
        return window;
    }
    // The window titled `title` once the X server shows it; polls with a generous limit.
    static XWindowInfo WaitWindow(const std::string& title, bool viewable = true)
    {
        XWindowInfo info;
        WaitFor(
            [&] {
                info = FindXWindow(title);
                return info.found && (!viewable || info.viewable);
            },
            std::chrono::seconds(60));
        return info;
    }
    // Waits until the window's geometry satisfies `done`.
    static XWindowInfo WaitGeometry(const std::string& title, const std::function<bool(const wxRect&)>& done)
    {
        XWindowInfo info;
        WaitFor(
            [&] {
                info = FindXWindow(title);
                return info.found && done(info.rect);
            },
            std::chrono::seconds(30));
        return info;
    }
    // A screenshot of the window, taken once two shots agree (a paint may still be under way).
    static std::string Screenshot(const std::string& title, const std::string& name)
    {
        return ScreenshotBy("-name '" + title + "'", name);
    }
    static std::string ScreenshotBy(const std::string& selector, const std::string& name)
    {
        // The same picture twice in a row, and drawn: a mapped window shows
        // one colour until its first paint, which a busy machine may delay.
        std::string last;
        std::string path;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            XWindowInfo info = FindXWindowBy(selector);
            if (!info.found)
                return std::string();
            path = SaveScreenArea(info.rect, name);
            std::string bytes = ReadFile(path);
            if (!bytes.empty() && bytes == last && ColourCount(path) > 1)
                return path;
            last = bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } while (std::chrono::steady_clock::now() < deadline);
        return path;
    }
    // How many colours the picture holds (a window drawn as one colour is not drawn),
    // in all of it or inside `area`.
    static size_t ColourCount(const std::string& path, const wxRect& area = wxRect())
    {
        wxImage image(path, wxBITMAP_TYPE_PNG);
        wxRect within = area.IsEmpty() ? wxRect(0, 0, image.GetWidth(), image.GetHeight()) : area;
        within.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
        std::set<unsigned long> colours;
        for (int y = within.GetTop(); y <= within.GetBottom(); y += 2)
            for (int x = within.GetLeft(); x <= within.GetRight(); x += 2)
                colours.insert((unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
        return colours.size();
    }
    // How many pixels inside `area` are strongly blue, as a text selection or a
    // checked tab's frame and label are drawn.
    static size_t SelectionPixels(const std::string& path, const wxRect& area)
    {
        wxImage image(path, wxBITMAP_TYPE_PNG);
        size_t count = 0;
        for (int y = area.GetTop(); y <= area.GetBottom() && y < image.GetHeight(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight() && x < image.GetWidth(); ++x)
                if (image.GetBlue(x, y) > 180 && image.GetRed(x, y) < 120)
                    ++count;
        return count;
    }
    // A checked tab is drawn with a blue frame and a blue label.
    static bool TabChecked(const std::string& shot, const wxRect& tab) { return SelectionPixels(shot, tab) > 40; }
    // The default pack with texts of one file replaced (each first occurrence), sealed
    // with the build's key as `packName` in the settings folder, where the "skin" setting finds it.
    void SealVariant(const std::string& packName, const std::string& file,
                     const std::vector<std::pair<std::string, std::string>>& changes)
    {
        std::filesystem::path stage = dir.Path() / ("stage-" + packName);
        std::filesystem::copy(KQ_SKIN_STAGE, stage);
        std::filesystem::path changed = stage / file;
        std::string text = ReadFile(changed);
        for (const auto& [from, to] : changes) {
            size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        std::ofstream(changed, std::ios::binary | std::ios::trunc) << text;
        std::string seal = std::string(KQ_SEAL_TOOL) + " " + stage.string() + " " + KQ_PACK_PUBLIC_KEY + " " +
                           (settings / packName).string() + " 2>&1";
        std::string output = RunShell(seal);
        ASSERT_TRUE(std::filesystem::exists(settings / packName)) << seal << "\n" << output;
    }
    // Asks the window manager to close the window, as its close button does.
    static void RequestClose(const std::string& id)
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::strtoul(id.c_str(), nullptr, 0);
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", 0);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;
        XSendEvent(display, DefaultRootWindow(display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        XCloseDisplay(display);
    }
    // Presses keys on the window after making it active.
    static void Keys(const std::string& id, const std::string& keys)
    {
        RunShell("xdotool windowactivate --sync " + id + " key --clearmodifiers " + keys + " 2>/dev/null");
    }

    TempDir dir;
    std::filesystem::path home;
    std::filesystem::path settings;
    int sipPort = 0;
    int iaxPort = 0;
    std::unique_ptr<COpenbox> openbox;
};
