// A second engine for the IAX2 tests, in a process of its own (the IAX2 core
// is one per process): the test drives it through the engine table with one
// command per line on stdin, and reads every callback as a line on stdout.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "api/call_manager_api.h"

namespace {

const char* const kUsage = R"(kq_engine_peer
Commands (each answered by "OK <verb> <result>"):
  start SIPPORT IAXPORT | stop | addcodec ID
  adduser USER SECRET HOST CONTEXT DISPLAY PHONE | register A | unregister A | encryption A VALUE
  create A TARGET | accept C | ringing C | reject C | hangup C | hold C | unhold C | dtmf C KEY
  transfer C OTHER | quit
Callbacks: "CB <entry>|<argument>|..." in the order the engine makes them.)";

// The event pump runs this often, as the GUI's does.
constexpr int kPumpMs = 20;

CallManagerApi g_api{};
CallManagerCallbacks* g_callbacks = nullptr;

void Say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Arg(const char* v)
{
    return v ? v : "(null)";
}
template <typename T>
std::string Arg(T v)
{
    return std::to_string(v);
}

template <int Entry, typename... Args>
void Report(Args... args)
{
    std::string line = "CB " + std::to_string(Entry);
    ((line += "|" + Arg(args)), ...);
    Say(line);
}

// The entries an IAX2 call or account reaches.
void Install(CallManagerCallbacks* t)
{
    t->OnUserRegistered = &Report<1, EngineHandle, const char*, int, int>;
    t->OnUserUnregistered = &Report<2, EngineHandle>;
    t->OnUserRegistrationError = &Report<3, EngineHandle, int, int>;
    t->OnCallCreated = &Report<6, EngineHandle, EngineHandle, const char*>;
    t->OnIncomingCall = &Report<7, EngineHandle, EngineHandle, const char*, const char*, const char*, const char*, int>;
    t->OnCallConnected = &Report<8, EngineHandle, int>;
    t->OnCallEarlyMedia = &Report<9, EngineHandle, int>;
    t->OnCallCodecChanged = &Report<10, EngineHandle, int>;
    t->OnCallRinging = &Report<11, EngineHandle>;
    t->OnCallRejected = &Report<12, EngineHandle, int>;
    t->OnCallHangup = &Report<15, EngineHandle, int>;
    t->OnCallTransferSucceeded = &Report<17, EngineHandle>;
    t->OnCallTransferFailed = &Report<18, EngineHandle, int>;
    t->OnCallDtmfReceived = &Report<19, EngineHandle, int>;
    t->OnCallDtmfSent = &Report<20, EngineHandle, long>;
    t->OnCallFailed = &Report<22, EngineHandle, int>;
    t->OnIncomingCallUnknownUser = &Report<23, EngineHandle, const char*, const char*, const char*, const char*>;
    t->OnCallUrlReceived = &Report<24, EngineHandle, const char*>;
    t->OnCallTextReceived = &Report<25, EngineHandle, const char*>;
    t->OnError = &Report<62, int, const char*>;
}

void Command(const std::string& text)
{
    std::istringstream in(text);
    std::string verb;
    in >> verb;
    long result = 0;
    std::string extra;
    EngineHandle a = 0;
    EngineHandle b = 0;
    if (verb == "start") {
        int sip = 0, iax = 0;
        in >> sip >> iax;
        result = g_api.InitializeLibrary(g_callbacks, sip, iax);
    } else if (verb == "stop") {
        result = g_api.ShutdownLibrary();
    } else if (verb == "addcodec") {
        int id = 0;
        in >> id;
        g_api.AddCodec(id);
    } else if (verb == "adduser") {
        std::string user, secret, host, context, display, phone;
        in >> user >> secret >> host >> context >> display >> phone;
        if (secret == "-")
            secret.clear();
        a = g_api.AddUser(CM_PROTOCOL_IAX2, user.c_str(), secret.c_str(), host.c_str(), context.c_str(),
                          display.c_str(), phone.c_str());
        extra = " " + std::to_string(a);
    } else if (verb == "register" || verb == "unregister") {
        in >> a;
        result = verb == "register" ? g_api.RegisterUser(a) : g_api.UnregisterUser(a);
    } else if (verb == "encryption") {
        int value = 0;
        in >> a >> value;
        result = g_api.SetIaxUserEncryption(a, value);
    } else if (verb == "create") {
        std::string target;
        in >> a >> target;
        result = g_api.CallCreate(a, target.c_str(), &b);
        extra = " " + std::to_string(b);
    } else if (verb == "accept" || verb == "ringing" || verb == "reject" || verb == "hangup" || verb == "hold" ||
               verb == "unhold") {
        in >> a;
        if (verb == "accept")
            result = g_api.CallAccept(a);
        else if (verb == "ringing")
            result = g_api.CallRinging(a);
        else if (verb == "reject")
            result = g_api.CallReject(a);
        else if (verb == "hangup")
            result = g_api.CallHangup(a);
        else if (verb == "hold")
            result = g_api.CallHold(a);
        else
            result = g_api.CallUnhold(a);
    } else if (verb == "dtmf") {
        int key = 0;
        in >> a >> key;
        result = g_api.CallSendDtmf(a, key);
    } else if (verb == "transfer") {
        in >> a >> b;
        result = g_api.CallTransferAttended(a, b);
    } else if (verb == "quit") {
        return;
    } else {
        Say("ERROR unknown command " + verb);
        return;
    }
    Say("OK " + verb + " " + std::to_string(result) + extra);
}

}  // namespace

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    g_api.version = CM_API_VERSION;
    if (FillCallManagerApi(&g_api) != 0 || g_api.CreateCallbacks(CM_API_VERSION, &g_callbacks) != 0)
        return 1;
    Install(g_callbacks);
    Say("READY");
    std::string input;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, kPumpMs);
        if (p.revents & (POLLIN | POLLHUP)) {
            char chunk[4096];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                break;
            input.append(chunk, static_cast<size_t>(n));
            bool quit = false;
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                quit = quit || line == "quit";
                Command(line);
            }
            if (quit)
                break;
        }
        g_api.ProcessEvents();
    }
    g_api.ShutdownLibrary();
    g_api.FreeCallbacks(g_callbacks);
    return 0;
}
