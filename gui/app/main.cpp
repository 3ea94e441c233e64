// The program: starts the engine through its table and pumps its events every
// 100 ms until it is asked to stop. The windows are not built yet.
#include <csignal>
#include <cstdio>
#include <thread>

#include "api/call_manager_api.h"
#include "foundation/assert_handler.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

void OnError(int code, const char* text)
{
    std::printf("engine error %d: %s\n", code, text ? text : "");
}

void OnIncomingCall(EngineHandle, EngineHandle call, const char* party, const char*, const char*, const char*, int)
{
    std::printf("incoming call %llu from %s\n", static_cast<unsigned long long>(call), party ? party : "");
}

}  // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    InstallProgramAssertHandler();
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    CallManagerApi api{};
    api.version = CM_API_VERSION;
    FillCallManagerApi(&api);

    CallManagerCallbacks* callbacks = nullptr;
    if (api.CreateCallbacks(CM_API_VERSION, &callbacks) != 0)
        return 1;
    callbacks->OnError = OnError;
    callbacks->OnIncomingCall = OnIncomingCall;

    long started = api.InitializeLibrary(callbacks, 5060, 4569);
    std::printf("KavrinQuorvel engine rev. %s started (result %ld); press Ctrl+C to stop.\n",
                api.GetLibraryRevision(), started);
    std::fflush(stdout);
    while (!g_stop) {
        api.ProcessEvents();
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    api.ShutdownLibrary();
    api.FreeCallbacks(callbacks);
    std::printf("stopped\n");
    return 0;
}
