// What the engine costs as a process: two engines in a call on 127.0.0.1 and
// one idle engine with three accounts registered at kamailio, measured from
// /proc (CPU per call-minute, resident memory, wake-ups a second); with
// baresip installed, baresip in the same situations beside them and the ratio.
// The idle engine also tells how long InitializeLibrary took and when its
// first account was registered, counted from the start of InitializeLibrary.
//
// Usage: engine_cost_meter [--seconds N] [--rounds R] [--least-loop 1]
// (defaults 20, 1 and 0)
// The calls are measured twice: plain RTP, then SDES-keyed SRTP; the
// engines' call and baresip's run at the same time and are measured over the
// same seconds. Each baresip sends back what it hears; a baresip call whose
// ends do not both send and receive audio gives no figures. With R rounds
// the calls are set up R times afresh and each measured N seconds: the
// figures are the mean of the rounds, and the rounds' ratios and their
// median are printed too. On a virtual machine one call's ratio can be far
// off either way.
// With --least-loop 1 a pair of the least loops a 20 ms PCMU call can be
// runs beside each round's calls: wait for the frame's time, take what
// arrived, send one frame. What they cost is what the machine asks of any
// program for a call, and their ratio to baresip is about the lowest an
// engine's ratio can come to there. They are two more processes waking every
// 20 ms beside the calls, so they are left out unless asked for.
// The engines run on their virtual sound clock when the machine has no sound
// device, as CI does. The engine processes are this program again, started
// with --role; they poll their event queue every kEventPollSeconds, which
// shows in their wake-ups.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/call_manager_api.h"
#include "baresip_peer.h"
#include "kamailio_peer.h"
#include "peer_process.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "test_ports.h"

namespace {

using namespace std::chrono_literals;

// Events are taken this often once the engine is in its state; a GUI takes
// them when told, so this stands for the host and not for the engine.
constexpr int kEventPollSeconds = 2;
// How long a role may take to reach its state (registration, call set-up).
constexpr auto kSetUpLimit = 20s;
constexpr int kCodecPcmu = 0;

// ---- the engine processes ----

struct RoleState {
    CallManagerApi api{};
    bool registering = false;
    EngineHandle incoming = CM_NO_HANDLE;
    int registered = 0;
    bool connected = false;
    bool failed = false;
    std::optional<std::chrono::steady_clock::time_point> firstRegistered;
};
RoleState g_role;

void OnRegistered(EngineHandle, const char*, int, int)
{
    ++g_role.registered;
    if (!g_role.firstRegistered)
        g_role.firstRegistered = std::chrono::steady_clock::now();
}
void OnRegistrationError(EngineHandle, int state, int cause)
{
    if (g_role.registering) {
        std::cout << "registration error " << state << " " << cause << std::endl;
        g_role.failed = true;
    }
}
void OnIncoming(EngineHandle, EngineHandle call, const char*, const char*, const char*, const char*, int)
{
    g_role.incoming = call;
}
void OnConnected(EngineHandle, int)
{
    g_role.connected = true;
}
void OnFailed(EngineHandle, int cause)
{
    std::cout << "call failed " << cause << std::endl;
    g_role.failed = true;
}
void OnRejected(EngineHandle, int cause)
{
    std::cout << "call rejected " << cause << std::endl;
    g_role.failed = true;
}

template <typename Done>
bool PollUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + kSetUpLimit;
    while (std::chrono::steady_clock::now() < end) {
        g_role.api.ProcessEvents();
        if (g_role.incoming != CM_NO_HANDLE) {
            g_role.api.CallAccept(g_role.incoming);
            g_role.incoming = CM_NO_HANDLE;
        }
        if (done())
            return true;
        if (g_role.failed)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Engine on `sipPort` at 127.0.0.1. Roles: "answer" takes one call,
// "call" calls `target`, "idle" registers three accounts at `target`
// (host:port of the registrar). Prints "ready" once there, then stays until SIGTERM.
int RunRole(const std::string& role, int sipPort, const std::string& target, bool srtp)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    SipCallManager::SetStackOptions({"127.0.0.1", {}});
    CallManagerApi& api = g_role.api;
    api.version = CM_API_VERSION;
    CallManagerCallbacks* callbacks = nullptr;
    if (FillCallManagerApi(&api) != 0 || api.CreateCallbacks(CM_API_VERSION, &callbacks) != 0)
        return 2;
    callbacks->OnUserRegistered = OnRegistered;
    callbacks->OnUserRegistrationError = OnRegistrationError;
    callbacks->OnIncomingCall = OnIncoming;
    callbacks->OnCallConnected = OnConnected;
    callbacks->OnCallFailed = OnFailed;
    callbacks->OnCallRejected = OnRejected;
    const auto starting = std::chrono::steady_clock::now();
    if (api.InitializeLibrary(callbacks, sipPort, FreeUdpPort()) != 0)
        return 3;
    const auto initialized = std::chrono::steady_clock::now();
    // Two engines on one machine: each its own media ports.
    api.SetRtpBasePort(static_cast<uint16_t>(FreeUdpPortBlock(2)));
    api.ClearCodecs();
    api.AddCodec(kCodecPcmu);
    std::cout << "listening" << std::endl;

    bool ready = false;
    if (role == "idle") {
        g_role.registering = true;
        for (const char* user : {"alice", "bob", "carol"}) {
            const std::string password = std::string(user) + "pw";
            EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, user, password.c_str(), "", target.c_str(), user, nullptr);
            api.RegisterUser(account);
        }
        ready = PollUntil([] { return g_role.registered >= 3; });
        // The first registration confirmed bounds when its REGISTER left
        // (one challenge round trip to kamailio on 127.0.0.1 after it).
        if (g_role.firstRegistered) {
            using Ms = std::chrono::duration<double, std::milli>;
            std::cout << "start-up: InitializeLibrary " << Ms(initialized - starting).count()
                      << " ms, first account registered " << Ms(*g_role.firstRegistered - starting).count()
                      << " ms after it began" << std::endl;
        }
    } else {
        EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, "meter", "", "", "127.0.0.1", "meter", nullptr);
        // Mode 1: SDES-keyed SRTP only.
        if (srtp)
            api.SetUserSrtpMode(account, 1);
        if (role == "call") {
            EngineHandle call = CM_NO_HANDLE;
            if (api.CallCreate(account, target.c_str(), &call) != 0)
                return 4;
        }
        ready = PollUntil([] { return g_role.connected; });
    }
    std::cout << (ready ? "ready" : "failed") << std::endl;

    const timespec poll{kEventPollSeconds, 0};
    while (sigtimedwait(&stop, nullptr, &poll) < 0)
        api.ProcessEvents();
    api.ShutdownLibrary();
    api.FreeCallbacks(callbacks);
    return ready ? 0 : 1;
}

// The least loop, on `port` at 127.0.0.1, sending to `peerPort`: every
// 20 ms it waits for the frame's time as the engine's sound clock does (poll
// with the time left), takes what arrived in one receive and sends one PCMU
// frame the size an RTP packet has (12-octet header, 160 octets of samples).
// Prints "ready" once bound; SIGTERM ends it.
int RunLeastLoop(int port, int peerPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::cout << "failed: cannot bind port " << port << std::endl;
        return 2;
    }
    sockaddr_in peer = local;
    peer.sin_port = htons(static_cast<uint16_t>(peerPort));
    std::cout << "ready" << std::endl;

    constexpr size_t kBatch = 4;
    std::array<uint8_t, 12 + 160> frame{};
    frame[0] = 0x80;
    std::array<std::array<uint8_t, 1500>, kBatch> buffers{};
    std::array<iovec, kBatch> vectors{};
    std::array<mmsghdr, kBatch> messages{};
    for (size_t i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers[i].data(), buffers[i].size()};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        due += 20ms;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() > 0)
            ::poll(nullptr, 0, static_cast<int>(left.count()));
        ::recvmmsg(fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
}

// ---- measuring ----

struct Sample {
    double cpuSeconds = 0;  // time on a core of the process's live threads
    long wakeups = 0;       // context switches of its live threads
    long rssKb = 0;
    int threads = 0;
};

std::optional<Sample> Read(pid_t pid)
{
    Sample sample;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // Fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // An engine that ended (a zombie until it is reaped) has no figures:
    // what /proc still shows of it would read as negative CPU.
    if (values.size() < 13 || values[0] == "Z" || values[0] == "X")
        return std::nullopt;
    sample.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status(base + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            sample.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("Threads:", 0) == 0)
            sample.threads = std::atoi(line.c_str() + 8);
    }
    // CPU from the scheduler's own count of each live thread's time on a
    // core (nanoseconds), not from utime/stime, which come in 10 ms ticks:
    // a process that runs a few milliseconds a second would read in steps
    // of a tenth of its figure.
    double runNs = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double taskNs = 0;
        if (schedstat >> taskNs)
            runNs += taskNs;
        std::ifstream taskStatus(task.path() / "status");
        while (std::getline(taskStatus, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sample.wakeups += std::atol(line.c_str() + 24);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                sample.wakeups += std::atol(line.c_str() + 27);
        }
    }
    if (runNs > 0)
        sample.cpuSeconds = runNs / 1e9;
    return sample;
}

struct Figures {
    double cpuPercent = 0;       // of one core
    double cpuPerMinute = 0;     // seconds of CPU per minute
    double wakeupsPerSecond = 0;
    double rssMb = 0;
    int threads = 0;
    bool valid = false;
};

// Every process measured over the same `seconds`; figures per process.
std::vector<Figures> Measure(const std::vector<pid_t>& pids, int seconds)
{
    std::vector<std::optional<Sample>> before;
    for (pid_t pid : pids)
        before.push_back(Read(pid));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Figures> result;
    for (size_t i = 0; i < pids.size(); ++i) {
        Figures figures;
        std::optional<Sample> after = Read(pids[i]);
        if (before[i] && after) {
            const double cpu = after->cpuSeconds - before[i]->cpuSeconds;
            figures.cpuPercent = 100.0 * cpu / elapsed;
            figures.cpuPerMinute = cpu * 60.0 / elapsed;
            figures.wakeupsPerSecond = static_cast<double>(after->wakeups - before[i]->wakeups) / elapsed;
            figures.rssMb = after->rssKb / 1024.0;
            figures.threads = after->threads;
            figures.valid = true;
        }
        result.push_back(figures);
    }
    return result;
}

std::string Self()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool WaitFor(PeerProcess& process, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + kSetUpLimit + 5s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string output = process.Output();
        if (output.find(text) != std::string::npos)
            return true;
        if (output.find("failed") != std::string::npos || process.HasExited())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool WaitReady(PeerProcess& process)
{
    return WaitFor(process, "ready");
}

void Print(const std::string& what, const Figures& figures)
{
    if (!figures.valid) {
        std::printf("%-34s  (no figures)\n", what.c_str());
        return;
    }
    std::printf("%-34s  cpu %7.3f %% of a core  %6.3f s/min  wake-ups %8.1f /s  rss %6.1f MB  threads %d\n",
                what.c_str(), figures.cpuPercent, figures.cpuPerMinute, figures.wakeupsPerSecond, figures.rssMb,
                figures.threads);
}

// Only between figures both sides have.
void PrintRatio(const std::string& what, const Figures& ours, const Figures& theirs, double Figures::*figure,
                const char* theirName = "baresip")
{
    if (ours.valid && theirs.valid && theirs.*figure > 0)
        std::printf("%-34s  %.2fx %s\n", what.c_str(), ours.*figure / theirs.*figure, theirName);
}

// Of the rounds' ratios: "median round, <what>  0.81x <of> (7 rounds, ...)".
void PrintMedian(const std::string& what, std::vector<double> ratios, const char* of)
{
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2.0;
    std::printf("%-34s  %.2fx %s (%zu rounds, %.2fx to %.2fx)\n", ("median round, " + what).c_str(), median, of,
                ratios.size(), ratios.front(), ratios.back());
}

Figures Mean(const std::vector<Figures>& all)
{
    Figures mean;
    mean.valid = true;
    for (const Figures& figures : all) {
        mean.valid = mean.valid && figures.valid;
        mean.cpuPercent += figures.cpuPercent / all.size();
        mean.cpuPerMinute += figures.cpuPerMinute / all.size();
        mean.wakeupsPerSecond += figures.wakeupsPerSecond / all.size();
        mean.rssMb += figures.rssMb / all.size();
        mean.threads = figures.threads;
    }
    return mean;
}

// A pair of least loops sending to each other; false when they do not start.
bool StartLeastLoops(PeerProcess& first, PeerProcess& second, TempDir& run)
{
    const int ports[2] = {FreeUdpPort(), FreeUdpPort()};
    PeerProcess* loops[2] = {&first, &second};
    for (int i = 0; i < 2; ++i)
        loops[i]->Start({Self(), "--role", "least-loop", "--port", std::to_string(ports[i]), "--peer-port",
                         std::to_string(ports[1 - i])},
                        run.File("loop_" + std::to_string(i) + ".log"));
    if (WaitReady(first) && WaitReady(second))
        return true;
    std::printf("the least loops did not start:\n%s\n%s\n", first.Output().c_str(), second.Output().c_str());
    return false;
}

// One call between two engines, one between two baresips and, when asked
// for, a pair of least loops, set up afresh, measured over the same seconds
// so that the machine's load weighs on all alike, and hung up.
struct CallFigures {
    Figures engine;
    Figures baresip;
    Figures leastLoop;
};

CallFigures MeasureCalls(bool srtp, int seconds, bool haveBaresip, bool leastLoop, TempDir& run)
{
    PeerProcess answer;
    PeerProcess call;
    const int answerPort = FreeUdpPort();
    const int callPort = FreeUdpPort();
    const std::string srtpArgument = srtp ? "1" : "0";
    answer.Start({Self(), "--role", "answer", "--sip-port", std::to_string(answerPort), "--srtp", srtpArgument},
                 run.File("answer.log"));
    if (!WaitFor(answer, "listening"))
        std::printf("the answering engine did not start:\n%s\n", answer.Output().c_str());
    call.Start({Self(), "--role", "call", "--sip-port", std::to_string(callPort), "--target",
                "sip:meter@127.0.0.1:" + std::to_string(answerPort), "--srtp", srtpArgument},
               run.File("call.log"));
    const bool engineUp = WaitReady(call) && WaitReady(answer);
    if (!engineUp)
        std::printf("engine call did not connect:\n%s\n%s\n", call.Output().c_str(), answer.Output().c_str());

    BaresipPeer callee;
    BaresipPeer caller;
    bool baresipUp = false;
    if (haveBaresip) {
        const int calleePort = FreeUdpPort();
        const int callerPort = FreeUdpPort();
        BaresipPeer::Options calleeOptions;
        BaresipPeer::Options callerOptions;
        callerOptions.user = "alice";
        callerOptions.autoAnswer = false;
        callerOptions.commands = {"/dial sip:bob@127.0.0.1:" + std::to_string(calleePort)};
        if (srtp) {
            calleeOptions.mediaEncryption = "srtp-mand";
            callerOptions.mediaEncryption = "srtp-mand";
        }
        baresipUp = callee.Start(calleePort, calleeOptions) && callee.WaitForOutput("baresip is ready", 10s) &&
                    caller.Start(callerPort, callerOptions) && caller.WaitForOutput("established", 10s);
        if (!baresipUp)
            std::printf("baresip call did not connect\n");
    }

    PeerProcess loopA;
    PeerProcess loopB;
    const bool loopsUp = leastLoop && StartLeastLoops(loopA, loopB, run);

    std::vector<pid_t> pids;
    if (engineUp)
        pids.insert(pids.end(), {call.Pid(), answer.Pid()});
    if (baresipUp)
        pids.insert(pids.end(), {caller.Pid(), callee.Pid()});
    if (loopsUp)
        pids.insert(pids.end(), {loopA.Pid(), loopB.Pid()});
    const std::vector<Figures> figures = Measure(pids, seconds);
    CallFigures result;
    size_t next = 0;
    for (auto [up, into] : {std::pair{engineUp, &result.engine}, std::pair{baresipUp, &result.baresip},
                            std::pair{loopsUp, &result.leastLoop}}) {
        if (up) {
            *into = Mean({figures[next], figures[next + 1]});
            next += 2;
        }
    }
    // A call that carries audio one way costs about half, and would make a poor measure.
    if (baresipUp && !(caller.CarriesAudioBothWays() && callee.CarriesAudioBothWays())) {
        std::printf("baresip call carried audio one way only: no figures for it\n");
        result.baresip.valid = false;
    }
    return result;
}

// The mean of the rounds' figures, from the rounds that have them.
Figures MeanOfValid(const std::vector<Figures>& rounds)
{
    std::vector<Figures> valid;
    for (const Figures& figures : rounds)
        if (figures.valid)
            valid.push_back(figures);
    return valid.empty() ? Figures{} : Mean(valid);
}

int Run(int seconds, int rounds, bool leastLoop)
{
    const bool haveBaresip = MissingPrograms({"baresip"}).empty();
    const bool haveKamailio = MissingPrograms({"kamailio"}).empty();
    TempDir run;
    if (rounds > 1)
        std::printf("engine cost over %d s, calls in %d rounds of %d s (per process; a call: mean of its two ends)\n",
                    seconds, rounds, seconds);
    else
        std::printf("engine cost over %d s (per process; a call: mean of its two ends)\n", seconds);
    if (!haveBaresip)
        std::printf("baresip not installed: no comparison\n");

    for (const bool srtp : {false, true}) {
        const std::string what = srtp ? "PCMU call with SRTP" : "PCMU call";
        // Each round sets its calls up afresh: how a call's threads land on
        // the cores and how the two ends' clocks stand to each other hold for
        // the whole call, and on a virtual machine they weigh on its cost.
        std::vector<Figures> engineRounds;
        std::vector<Figures> baresipRounds;
        std::vector<Figures> loopRounds;
        std::vector<double> ratios;
        std::vector<double> loopRatios;
        for (int round = 1; round <= rounds; ++round) {
            const CallFigures figures = MeasureCalls(srtp, seconds, haveBaresip, leastLoop, run);
            engineRounds.push_back(figures.engine);
            baresipRounds.push_back(figures.baresip);
            loopRounds.push_back(figures.leastLoop);
            if (rounds > 1 && figures.engine.valid && figures.baresip.valid && figures.baresip.cpuPerMinute > 0) {
                ratios.push_back(figures.engine.cpuPerMinute / figures.baresip.cpuPerMinute);
                std::printf("  round %d: engine %.3f s/min, baresip %.3f s/min, %.2fx", round,
                            figures.engine.cpuPerMinute, figures.baresip.cpuPerMinute, ratios.back());
                if (figures.leastLoop.valid) {
                    loopRatios.push_back(figures.leastLoop.cpuPerMinute / figures.baresip.cpuPerMinute);
                    std::printf("; least loop %.3f s/min, %.2fx", figures.leastLoop.cpuPerMinute, loopRatios.back());
                }
                std::printf("\n");
            }
        }
        const Figures engineCall = MeanOfValid(engineRounds);
        const Figures baresipCall = MeanOfValid(baresipRounds);
        Print("engine, " + what, engineCall);
        if (haveBaresip) {
            Print("baresip, " + what, baresipCall);
            PrintRatio("engine/baresip CPU, " + what, engineCall, baresipCall, &Figures::cpuPerMinute);
        }
        if (leastLoop) {
            const Figures loopCall = MeanOfValid(loopRounds);
            // The least loop encrypts nothing: beside an SRTP call it still shows
            // what the machine asks for the waking, receiving and sending alone.
            Print(srtp ? "least loop, beside SRTP (no SRTP)" : "least loop, beside PCMU", loopCall);
            if (haveBaresip)
                PrintRatio("least loop/baresip CPU, " + what, loopCall, baresipCall, &Figures::cpuPerMinute);
            PrintRatio("engine/least loop CPU, " + what, engineCall, loopCall, &Figures::cpuPerMinute, "least loop");
        }
        PrintMedian(what, ratios, "baresip");
        PrintMedian(what + ", least loop", loopRatios, "baresip");
    }

    if (!haveKamailio) {
        std::printf("kamailio not installed: no idle figures\n");
        return 0;
    }
    KamailioPeer kamailio;
    if (!kamailio.Start()) {
        std::printf("kamailio did not start\n");
        return 1;
    }
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio.Port());
    Figures engineIdle;
    {
        PeerProcess idle;
        idle.Start({Self(), "--role", "idle", "--sip-port", std::to_string(FreeUdpPort()), "--target", registrar},
                   run.File("idle.log"));
        if (WaitReady(idle)) {
            const std::string output = idle.Output();
            const size_t startup = output.find("start-up:");
            if (startup != std::string::npos)
                std::printf("engine %s\n", output.substr(startup, output.find('\n', startup) - startup).c_str());
            engineIdle = Measure({idle.Pid()}, seconds).front();
            Print("engine, idle, 3 accounts", engineIdle);
        } else {
            std::printf("engine did not register:\n%s\n", idle.Output().c_str());
        }
    }
    if (haveBaresip) {
        BaresipPeer idle;
        BaresipPeer::Options options;
        options.user = "alice";
        options.password = "alicepw";
        options.outboundProxy = "sip:" + registrar;
        options.registerAccount = true;
        const auto launched = std::chrono::steady_clock::now();
        if (idle.Start(FreeUdpPort(), options) && idle.WaitForOutput("200 OK", 10s)) {
            std::printf("baresip registered %.1f ms after its process was launched\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launched).count());
            const Figures baresipIdle = Measure({idle.Pid()}, seconds).front();
            Print("baresip, idle, 1 account", baresipIdle);
            PrintRatio("engine/baresip CPU at rest", engineIdle, baresipIdle, &Figures::cpuPercent);
            PrintRatio("engine/baresip RSS at rest", engineIdle, baresipIdle, &Figures::rssMb);
        } else {
            std::printf("baresip did not register\n");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    int rounds = 1;
    bool leastLoop = false;
    int sipPort = 0;
    int port = 0;
    int peerPort = 0;
    std::string role;
    std::string target;
    bool srtp = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--least-loop")
            leastLoop = std::atoi(argv[i + 1]) != 0;
        else if (name == "--role")
            role = argv[i + 1];
        else if (name == "--sip-port")
            sipPort = std::atoi(argv[i + 1]);
        else if (name == "--port")
            port = std::atoi(argv[i + 1]);
        else if (name == "--peer-port")
            peerPort = std::atoi(argv[i + 1]);
        else if (name == "--target")
            target = argv[i + 1];
        else if (name == "--srtp")
            srtp = std::atoi(argv[i + 1]) != 0;
    }
    if (role == "least-loop")
        return RunLeastLoop(port, peerPort);
    if (!role.empty())
        return RunRole(role, sipPort, target, srtp);
    return Run(seconds, rounds, leastLoop);
}
