// Shared set-up of the GUI test programs.
#include "gui_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/utf8.h"

extern char** environ;

// The toolkit (GTK, GLib, fontconfig, X) keeps caches for the life of the
// process and frees them never; those are not our leaks. Our own code is not
// listed here, so a leak of ours is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libatk\n"
           "leak:libdbus\n"
           "leak:libgdk_pixbuf\n"
           "leak:libharfbuzz\n"
           "leak:libEGL\n"
           "leak:libGLX\n"
           "leak:libwx_gtk3u_core\n"
           "leak:libwx_baseu\n"
           "leak:wxEntryStart\n";
}

namespace {

pid_t g_xvfb = -1;

void FailOnAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
{
    std::string text = ToUtf8(wxString::Format("toolkit assertion %s (%s) in %s at %s:%d", condition, message,
                                               function, file, line));
    if (::testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << text;
    else {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::abort();
    }
}

// Starts Xvfb on a display it picks itself and returns that display's number.
int StartXvfb()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int result = ::posix_spawnp(&g_xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (result != 0) {
        ::close(fds[0]);
        g_xvfb = -1;
        return -1;
    }
    // Xvfb writes the number once it accepts clients; EOF means it died.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.empty() ? -1 : std::atoi(number.c_str());
}

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { wxSetAssertHandler(FailOnAssertion); }
    void TearDown() override
    {
        if (wxTheApp) {
            // Detached workers that handed their job back are still leaving their thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            wxEntryCleanup();
        }
        if (g_xvfb > 0) {
            ::kill(g_xvfb, SIGTERM);
            ::waitpid(g_xvfb, nullptr, 0);
            g_xvfb = -1;
        }
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

bool GuiDisplayGiven()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool EnsureGuiToolkit()
{
    static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
    if (state != 0)
        return state > 0;
    state = -1;
    if (!GuiDisplayGiven()) {
        int number = StartXvfb();
        if (number < 0)
            return false;
        std::string name = ":" + std::to_string(number);
        ::setenv("DISPLAY", name.c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "kq_gui_tests";
    static char* argv[] = {name, nullptr};
    // A GUI application object, or the toolkit would start as a console program.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return false;
    if (wxTheApp)
        wxTheApp->CallOnInit();
    state = 1;
    return true;
}

bool RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    while (!done() && std::chrono::steady_clock::now() < end) {
        loop.DispatchTimeout(10);
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }
    return done();
}
