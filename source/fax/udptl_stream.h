// The fax stream of a call switched to T.38: the UDPTL socket to the far
// end's image endpoint, the fax engine of the call and the clock that drives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fax/fax_cap.h"
#include "fax/g3_page.h"
#include "fax/pointer_list.h"
#include "fax/t38_iaf.h"
#include "fax/t38_ifp.h"
#include "fax/udptl.h"

class ApplEventQueue;
class FaxDocBase;

// Made, started, stopped and deleted by the call (under the SIP manager's
// calls mutex); once started, the stream's own thread alone runs the socket
// and the whole fax engine, so the engine needs no lock. m_stop is the only
// member both threads touch.
class UdptlStream {
public:
    enum Mode : int { kTransmit = 0, kReceive = 1 };
    // Earlier IFP packets each datagram repeats, whatever the far end asked for.
    static constexpr int kRedundancy = 3;
    // Longest wait for a datagram: the engine's timers advance at least this often.
    static constexpr int kWaitMs = 20;
    // Largest datagram read; UDPTL datagrams of real peers stay far below.
    static constexpr int kMaxDatagram = 8192;
    // Errors tolerated in a row and in all before the fax is given up.
    static constexpr int kMaxConsecutiveErrors = 20;
    static constexpr int kMaxTotalErrors = 100;
    // Coded octets kept of one received page: far above any real page (a fine
    // A4 page of noise codes to about 2 MiB), so a far end cannot grow memory
    // without bound.
    static constexpr size_t kMaxPageOctets = 16u << 20;
    // EVENT_FAX_ERROR codes: T.30 did not complete, network errors ended the stream.
    static constexpr int kErrorNotCompleted = 1;
    static constexpr int kErrorNetwork = 2;
    // Engine sample periods per millisecond (8 kHz).
    static constexpr int kPeriodsPerMs = 8;

    // Milliseconds (fractional) of a monotonic clock.
    using Clock = std::function<double()>;

    // Addresses in host byte order; 0 as local address is any. The capability
    // is not consulted: the stream always sends with kRedundancy and T.38
    // version-0 field types, which every peer reads. The writer (receive
    // mode only) is the call's.
    UdptlStream(uint32_t localAddress, uint16_t localPort, uint32_t remoteAddress, uint16_t remotePort,
                const FaxCap& capability, uint64_t call, ApplEventQueue* eventQueue, FaxDocBase* writer);
    // Stops and joins the thread; frees the engine and closes the socket.
    ~UdptlStream();
    UdptlStream(const UdptlStream&) = delete;
    UdptlStream& operator=(const UdptlStream&) = delete;

    // Opens the socket, sets the engine up in `mode` and starts the thread:
    // 0, or -2 (no event, no thread). Transmit mode takes the fax_chunk pages
    // (owned from here on in every case); the identifier is the local
    // station's for T.30; the file name is only logged.
    int Start(int mode, const std::string& fileName, lnode* pages, const std::string& identifier);
    // Asks the thread to end and joins it; the end step runs as after a
    // normal end.
    void Stop();
    // Before Start: the clock the loop measures elapsed time with.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // The engine step for `now`: whole milliseconds since `last` plus the
    // carried fraction, in sample periods; the fraction left stays in `carry`.
    static int Periods(double now, double last, double* carry);

    // The engine without socket, thread or event, for driving it from
    // outside (the fuzz target): set up as Start does (0, or -2 once set up),
    // one engine step of n sample periods as the loop makes it, and one
    // datagram as the loop hands it over (false when refused: an error).
    // The destructor runs the end step.
    int StartEngine(int mode, lnode* pages, const std::string& identifier);
    int StepEngine(int n, int* out);
    bool ProcessDatagram(const uint8_t* datagram, int length);

    // The local port the socket is bound to.
    uint16_t LocalPort() const { return m_localPort; }

private:
    static int ifp_tx_func(void* user, const uint8_t* octets, int length);
    static int udptl_tx_func(void* user, const uint8_t* datagram, int length);
    static int udptl_rx_func(void* user, uint16_t seq, const uint8_t* octets, int length);
    static int t30rx_openpage(void* user, int twoDimensional, t30_resolution resolution, int page);
    static int t30rx_writeoct(void* user, uint8_t octet);
    static int t30rx_closepage(void* user);
    static int log_func(const char* format, va_list args);

    void EndEngine(bool networkFailure);
    int OpenSocket();
    void CloseSocket();
    void Run();
    void Post(uint32_t type, uint64_t value = 0);

    uint32_t m_localAddress;
    uint16_t m_localPort;
    uint32_t m_remoteAddress;
    uint16_t m_remotePort;
    int m_socket = -1;
    int m_mode = kReceive;
    bool m_engineReady = false;
    ApplEventQueue* m_eventQueue;  // the call's; not owned
    uint64_t m_call;
    std::string m_fileName;
    std::string m_identifier;
    FaxDocBase* m_writer;           // not owned; none in transmit mode
    std::unique_ptr<G3Page> m_page;  // the page being received
    bool m_pageCapLogged = false;
    bool m_ended = false;  // the end step ran (or runs)
    int m_pageCount = 0;

    struct Engine {
        udptl_state udptl;
        t38_ifp_state ifp;
        t38_iaf_state iaf;
    };
    std::unique_ptr<Engine> m_engine;
    bool m_udptlReady = false;
    bool m_ifpReady = false;

    Clock m_clock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
