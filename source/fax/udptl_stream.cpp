// The fax stream of a call switched to T.38.
#include "fax/udptl_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/appl_event_queue.h"
#include "core/appl_event_type.h"
#include "core/log.h"
#include "fax/fax_call_event.h"
#include "fax/fax_chunk.h"
#include "fax/fax_doc_base.h"
#include "fax/t30rx.h"

namespace {

// Longest engine log line kept.
constexpr int kLogLineMax = 1023;

std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = htonl(address);
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

double SteadyMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int CountPages(lnode* pages)
{
    int count = 0;
    for (lnode* node = pages; node; node = node->next)
        ++count;
    return count;
}

}  // namespace

UdptlStream::UdptlStream(uint32_t localAddress, uint16_t localPort, uint32_t remoteAddress, uint16_t remotePort,
                         const FaxCap& /*capability*/, uint64_t call, ApplEventQueue* eventQueue, FaxDocBase* writer)
    : m_localAddress(localAddress),
      m_localPort(localPort),
      m_remoteAddress(remoteAddress),
      m_remotePort(remotePort),
      m_eventQueue(eventQueue),
      m_call(call),
      m_writer(writer),
      m_engine(std::make_unique<Engine>()),
      m_clock(SteadyMilliseconds)
{
}

UdptlStream::~UdptlStream()
{
    Stop();
    // An engine driven without the thread ends here.
    if (m_engineReady)
        EndEngine(false);
    if (m_ifpReady)
        t38_ifp_free(&m_engine->ifp);
    if (m_udptlReady)
        udptl_free(&m_engine->udptl);
    CloseSocket();
}

int UdptlStream::Periods(double now, double last, double* carry)
{
    const double elapsed = now - last + *carry;
    const double whole = std::floor(elapsed);
    *carry = elapsed - whole;
    return static_cast<int>(whole) * kPeriodsPerMs;
}

int UdptlStream::Start(int mode, const std::string& fileName, lnode* pages, const std::string& identifier)
{
    if (m_thread.joinable() || m_engineReady) {
        fax_chunk_queue_flush(&pages);
        return -2;
    }
    m_pageCount = CountPages(pages);
    KQ_DEBUG("UdptlStream::Start mode= " << (mode != 0 ? "RX" : "TX") << " file= " << fileName
                                         << " id= " << identifier);
    if (OpenSocket() != 0) {
        fax_chunk_queue_flush(&pages);
        return -2;
    }
    if (udptl_init(&m_engine->udptl, kRedundancy, this, this, log_func, udptl_tx_func, udptl_rx_func) != 1) {
        KQ_DEBUG("Can't initialize udptl context");
        CloseSocket();
        fax_chunk_queue_flush(&pages);
        return -2;
    }
    m_udptlReady = true;
    m_fileName = fileName;
    StartEngine(mode, pages, identifier);
    KQ_DEBUG("Init done; starting thread");
    Post(EVENT_FAX_STARTED);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        // Ended at once as a failed fax, so the events the GUI waits for come.
        KQ_DEBUG("UdptlStream::Start: no thread: " << e.what());
        m_stop.store(true);
        Run();
    }
    return 0;
}

void UdptlStream::Stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

int UdptlStream::OpenSocket()
{
    CloseSocket();
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        KQ_DEBUG("OpenSocket failed");
        return -2;
    }
    KQ_DEBUG("Binding to " << AddressText(m_localAddress) << " : " << m_localPort);
    KQ_DEBUG("Connecting to " << AddressText(m_remoteAddress) << " : " << m_remotePort);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(m_localAddress);
    local.sin_port = htons(m_localPort);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(m_remoteAddress);
    remote.sin_port = htons(m_remotePort);
    const int flags = ::fcntl(m_socket, F_GETFL, 0);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || flags < 0 ||
        ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        CloseSocket();
        KQ_DEBUG("OpenSocket failed");
        return -2;
    }
    KQ_DEBUG("Opened udptl socket");
    return 0;
}

void UdptlStream::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

int UdptlStream::StartEngine(int mode, lnode* pages, const std::string& identifier)
{
    if (m_engineReady) {
        fax_chunk_queue_flush(&pages);
        return -2;
    }
    if (!m_udptlReady) {
        if (udptl_init(&m_engine->udptl, kRedundancy, this, this, log_func, udptl_tx_func, udptl_rx_func) != 1) {
            fax_chunk_queue_flush(&pages);
            return -2;
        }
        m_udptlReady = true;
    }
    m_pageCount = CountPages(pages);
    m_identifier = identifier;
    m_mode = mode;

    t38_ifp_state* ifp = &m_engine->ifp;
    t38_ifp_init(ifp, log_func, 1);
    m_ifpReady = true;
    t38_ifp_set_handlers(ifp, t38_iaf_data_process, t38_iaf_ind_process, t38_iaf_missing_process);
    t38_ifp_set_rx_user(ifp, &m_engine->iaf);
    t38_ifp_set_tx_user(ifp, this);
    t38_ifp_set_tx(ifp, ifp_tx_func);
    // A failed set-up shows at the first step, which ends the fax as failed.
    t38_iaf_init(&m_engine->iaf, mode, ifp, log_func, pages, m_identifier.c_str());
    if (mode == kReceive)
        t30rx_set_page_callbacks(&m_engine->iaf.t30.rx, this, t30rx_openpage, t30rx_writeoct, t30rx_closepage);
    m_engineReady = true;
    return 0;
}

int UdptlStream::StepEngine(int n, int* out)
{
    return m_mode == kReceive ? t38_iaf_rx(&m_engine->iaf, n, out) : t38_iaf_tx(&m_engine->iaf, n, out);
}

bool UdptlStream::ProcessDatagram(const uint8_t* datagram, int length)
{
    if (udptl_rx(&m_engine->udptl, datagram, length) != 1) {
        KQ_DEBUG("udptl_rx returned error");
        return false;
    }
    return true;
}

void UdptlStream::Run()
{
    const bool receive = m_mode == kReceive;
    const char* step = receive ? "t38_iaf_rx" : "t38_iaf_tx";
    double last = m_clock();
    double carry = 0;
    int consecutiveErrors = 0;
    int totalErrors = 0;
    int lastConfirmed = -1;
    long packets = 0;
    bool networkFailure = false;
    std::vector<uint8_t> buffer(kMaxDatagram);

    while (!m_stop.load()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval wait{0, kWaitMs * 1000};
        bool error = false;
        if (::select(m_socket + 1, &readable, nullptr, nullptr, &wait) > 0 && FD_ISSET(m_socket, &readable)) {
            const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                KQ_DEBUG("recv returned " << got << " errno= " << errno);
                error = true;
            } else {
                if (receive)
                    KQ_DEBUG("Packet " << ++packets << ", " << got << " bytes");
                if (ProcessDatagram(buffer.data(), static_cast<int>(got)))
                    consecutiveErrors = 0;
                else
                    error = true;
            }
        }
        if (error) {
            ++consecutiveErrors;
            ++totalErrors;
            if (consecutiveErrors > kMaxConsecutiveErrors || totalErrors > kMaxTotalErrors) {
                KQ_DEBUG("Aborting UdptlStream");
                networkFailure = true;
                break;
            }
            continue;  // the time is caught up at the next pass
        }

        const double now = m_clock();
        const int n = Periods(now, last, &carry);
        if (n <= 0) {
            KQ_DEBUG("skipping " << step << ", num = 0");
            last = now;
            continue;
        }
        KQ_DEBUG("calling " << step << " num= " << n);
        int out = 0;
        const int result = StepEngine(n, &out);
        if (result < 0) {
            KQ_DEBUG(step << " returned negative");
            break;
        }
        int confirmed = lastConfirmed;
        if (!receive && m_engine->iaf.engine) {
            confirmed = m_engine->iaf.t30.tx.pages_confirmed;
            if (confirmed != lastConfirmed) {
                KQ_DEBUG("page_num changed to " << confirmed);
                if (confirmed < m_pageCount)
                    Post(EVENT_FAX_PAGE_STARTED);
            }
        }
        if (out == 0) {
            KQ_DEBUG(step << " returned no samples");
            break;
        }
        lastConfirmed = confirmed;
        last = now;
    }

    EndEngine(networkFailure);
}

void UdptlStream::EndEngine(bool networkFailure)
{
    if (m_ended)
        return;
    // From here a page the receiver closes was cut off: not a page of the fax.
    m_ended = true;
    const bool receive = m_mode == kReceive;
    KQ_DEBUG("Ending t38");
    // The receiver confirmed the last page when it answered EOP with MCF;
    // a DCN alone (counted in the result too) ends a fax that is incomplete.
    const bool eopConfirmed = receive && m_engine->iaf.engine && m_engine->iaf.t30.rx.phase == T30RX_PHASE_EOP &&
                              m_engine->iaf.t30.rx.check_result > 0;
    int result = 0;
    int page = 0;
    t38_iaf_done(&m_engine->iaf, &result, &page);
    t38_ifp_free(&m_engine->ifp);
    m_ifpReady = false;
    KQ_DEBUG("t38_iaf_done: ret= " << result << " pagenum= " << page);
    const bool completed = receive ? eopConfirmed : result == 1;
    if (networkFailure)
        Post(EVENT_FAX_ERROR, kErrorNetwork);
    else if (!completed)
        Post(EVENT_FAX_ERROR, kErrorNotCompleted);
    // A page the receiver never closed is not a page of the fax.
    m_page.reset();
    if (receive) {
        if (m_writer)
            m_writer->SetInputEnded();
    } else {
        Post(EVENT_FAX_FINISHED);
    }
}

void UdptlStream::Post(uint32_t type, uint64_t value)
{
    PostFaxCallEvent(m_eventQueue, type, m_call, value);
}

int UdptlStream::ifp_tx_func(void* user, const uint8_t* octets, int length)
{
    auto* self = static_cast<UdptlStream*>(user);
    if (!self || !self->m_engineReady)
        return -1;
    return udptl_tx(&self->m_engine->udptl, octets, length) == 1 ? 0 : -1;
}

int UdptlStream::udptl_tx_func(void* user, const uint8_t* datagram, int length)
{
    auto* self = static_cast<UdptlStream*>(user);
    if (!self || !datagram || length <= 0)
        return -1;
    const ssize_t sent = ::send(self->m_socket, datagram, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent == length ? 0 : -1;
}

int UdptlStream::udptl_rx_func(void* user, uint16_t seq, const uint8_t* octets, int length)
{
    auto* self = static_cast<UdptlStream*>(user);
    if (!self || !octets || length <= 0)
        return -1;
    return t38_ifp_rx(&self->m_engine->ifp, seq, octets, length);
}

int UdptlStream::t30rx_openpage(void* user, int twoDimensional, t30_resolution resolution, int page)
{
    auto* self = static_cast<UdptlStream*>(user);
    self->m_page = std::make_unique<G3Page>(twoDimensional, resolution, page - 1);
    self->m_pageCapLogged = false;
    KQ_DEBUG("UdptlStream::t30rx_openpage 2D= " << twoDimensional << " res= " << self->m_page->ResolutionName()
                                                << " pagenum= " << page);
    self->Post(EVENT_FAX_PAGE_STARTED);
    return 0;
}

int UdptlStream::t30rx_writeoct(void* user, uint8_t octet)
{
    auto* self = static_cast<UdptlStream*>(user);
    if (!self->m_page)
        return 0;
    if (self->m_page->data.size() >= kMaxPageOctets) {
        if (!self->m_pageCapLogged)
            KQ_DEBUG("UdptlStream::t30rx_writeoct: page over " << kMaxPageOctets << " octets; the rest is dropped");
        self->m_pageCapLogged = true;
        return 0;
    }
    self->m_page->data.push_back(octet);
    return 0;
}

int UdptlStream::t30rx_closepage(void* user)
{
    auto* self = static_cast<UdptlStream*>(user);
    KQ_DEBUG("UdptlStream::t30rx_closepage");
    if (self->m_page && self->m_writer && !self->m_ended)
        self->m_writer->AddPage(std::move(self->m_page));
    self->m_page.reset();
    return 0;
}

int UdptlStream::log_func(const char* format, va_list args)
{
    if (!Log::IsEnabled(Log::Debug))
        return 0;
    char line[kLogLineMax + 1];
    const int written = std::vsnprintf(line, sizeof line, format, args);
    if (written < 0)
        return 0;
    // The engine ends its lines with a newline; the logger adds its own.
    size_t length = std::min<size_t>(static_cast<size_t>(written), kLogLineMax);
    while (length > 0 && line[length - 1] == '\n')
        line[--length] = '\0';
    KQ_DEBUG("UdptlStream::log_func: " << line);
    return 0;
}
