// The fax stream of a call on real UDP sockets on 127.0.0.1: faxes to and
// from spandsp's T.38 terminal, the received TIFF file, the events, tshark's
// reading of our datagrams, the error limits, the socket failures and the clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "core/callback_defaults.h"
#include "fax/fax_chunk.h"
#include "fax/fax_doc_writer.h"
#include "fax/t38_ifp.h"
#include "fax/udptl.h"
#include "fax/udptl_stream.h"
#include "log_capture.h"
#include "required_programs.h"
#include "test_ports.h"
#include "tshark_capture.h"

#include "fax_stream_checks.h"
#include "fax_test_pages.h"
#include "spandsp_udptl_peer.h"

namespace {

using fax_test::SpandspUdptlPeer;
using fax_test::ExpectReceivedPages;
using fax_test::ExpectT38Datagrams;
using fax_test::PageNumbers;
using fax_test::PagePtr;
using fax_test::ShortLetter;

constexpr uint64_t kCall = 7007;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kFaxStartedEntry = 36;
constexpr int kFaxPageEntry = 38;
constexpr int kFaxErrorEntry = 39;
constexpr int kFaxFinishedEntry = 40;
// Far above a three-page fax of short pages in real time.
constexpr auto kFaxLimit = std::chrono::seconds(240);
constexpr auto kEventLimit = std::chrono::seconds(60);

// A page of text lines over `rows` fine rows and white below: short to send.

int BoundUdpSocket(int port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

class UdptlStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_callbacks.version = CM_API_VERSION;
        FillDefaultCallbacks(&m_callbacks);
        CallbackRecorder::Install(&m_callbacks);
        CallbackRecorder::Instance().Clear();
        m_queue = std::make_unique<ApplEventQueue>(&m_callbacks);
    }
    void TearDown() override { CallbackRecorder::Instance().Clear(); }

    // Drains the queue until an event of `entry` came (or the limit passed);
    // every event so far as "entry" or "entry:code" for fax errors.
    std::vector<std::string> EventsUntil(int entry, std::chrono::seconds limit = kEventLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            m_queue->DispatchEvents();
            for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
                if (e.entry == entry)
                    return Recorded();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Recorded();
    }
    std::vector<std::string> Recorded()
    {
        m_queue->DispatchEvents();
        std::vector<std::string> out;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events()) {
            EXPECT_EQ(e.args.at(0), std::to_string(kCall));
            out.push_back(e.entry == kFaxErrorEntry ? std::to_string(e.entry) + ":" + e.args.at(1)
                                                    : std::to_string(e.entry));
        }
        return out;
    }

    CallManagerCallbacks m_callbacks{};
    std::unique_ptr<ApplEventQueue> m_queue;
};

std::vector<std::string> Events(std::initializer_list<int> entries)
{
    std::vector<std::string> out;
    for (int e : entries)
        out.push_back(std::to_string(e));
    return out;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = kEventLimit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void WaitWriterEnded(FaxDocWriter& writer)
{
    EXPECT_TRUE(WaitFor([&] { return !writer.IsRunning(); }));
}


TEST_F(UdptlStreamTest, ReceivesThreePagesFromSpandspIntoTheFile)
{
    REQUIRE_PROGRAMS("tshark");
    TempDir dir;
    std::vector<PagePtr> pages;
    for (int seed = 1; seed <= 3; ++seed)
        pages.push_back(ShortLetter(seed));
    const std::string source = dir.File("source.tif");
    ASSERT_TRUE(fax_test::WriteFaxTiff(source, {pages[0].get(), pages[1].get(), pages[2].get()}, true));
    const std::string received = dir.File("received.tif");

    SpandspUdptlPeer peer(true);
    t30_set_tx_file(peer.T30(), source.c_str(), -1, -1);
    t30_set_tx_ident(peer.T30(), "spandsp calling");
    const int ourPort = FreeUdpPort();

    TsharkCapture capture(dir.File("fax.pcap"));
    ASSERT_TRUE(capture.Start("udp and src port " + std::to_string(ourPort)));

    FaxDocWriter writer(received, 0, m_queue.get(), kCall);
    ASSERT_EQ(writer.Start(), 0);
    UdptlStream stream(0, static_cast<uint16_t>(ourPort), kLoopback, static_cast<uint16_t>(peer.Port()), FaxCap(),
                       kCall, m_queue.get(), &writer);
    ASSERT_EQ(stream.Start(UdptlStream::kReceive, received, nullptr, "our receiver"), 0);
    ASSERT_TRUE(peer.Start(ourPort));

    EXPECT_EQ(peer.WaitPhaseE(kFaxLimit), T30_ERR_OK);
    std::vector<std::string> events = EventsUntil(kFaxFinishedEntry, kFaxLimit);
    EXPECT_EQ(events, Events({kFaxStartedEntry, kFaxPageEntry, kFaxPageEntry, kFaxPageEntry, kFaxFinishedEntry}));
    EXPECT_STREQ(t30_get_rx_ident(peer.T30()), "our receiver");
    stream.Stop();
    peer.Stop();
    capture.Stop();
    WaitWriterEnded(writer);

    EXPECT_EQ(PageNumbers(received), (std::vector<uint16_t>{0, 1, 2}));
    ExpectReceivedPages(received, pages);

    ExpectT38Datagrams(capture, ourPort);
}

TEST_F(UdptlStreamTest, SendsThreePagesToSpandsp)
{
    SpandspUdptlPeer peer(false);
    TempDir dir;
    const std::string received = dir.File("spandsp.tif");
    t30_set_rx_file(peer.T30(), received.c_str(), -1);
    t30_set_tx_ident(peer.T30(), "spandsp called");
    std::vector<PagePtr> pages;
    lnode* queue = nullptr;
    for (int seed = 4; seed <= 6; ++seed) {
        pages.push_back(ShortLetter(seed));
        fax_chunk* copy = fax_chunk_new(pages.back()->length, pages.back()->rows);
        std::copy(pages.back()->data, pages.back()->data + pages.back()->length * pages.back()->rows, copy->data);
        lputend(&queue, copy);
    }
    const int ourPort = FreeUdpPort();
    UdptlStream stream(0, static_cast<uint16_t>(ourPort), kLoopback, static_cast<uint16_t>(peer.Port()), FaxCap(),
                       kCall, m_queue.get(), nullptr);
    ASSERT_EQ(stream.Start(UdptlStream::kTransmit, "doc", queue, "+1 555 0100"), 0);
    ASSERT_TRUE(peer.Start(ourPort));

    std::vector<std::string> events = EventsUntil(kFaxFinishedEntry, kFaxLimit);
    EXPECT_EQ(peer.WaitPhaseE(std::chrono::seconds(10)), T30_ERR_OK);
    peer.Stop();
    EXPECT_EQ(events, Events({kFaxStartedEntry, kFaxPageEntry, kFaxPageEntry, kFaxPageEntry, kFaxFinishedEntry}));
    EXPECT_STREQ(t30_get_rx_ident(peer.T30()), "+1 555 0100");
    t30_stats_t stats{};
    t30_get_transfer_statistics(peer.T30(), &stats);
    EXPECT_EQ(stats.pages_rx, 3);
    std::vector<fax_test::Rows> rows = fax_test::ReadFaxTiff(received);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(rows[i] == fax_test::AsSpandspRows(pages[i].get())) << "page " << i;
}

TEST_F(UdptlStreamTest, StopWhileSendingEndsTheFaxAsFailed)
{
    LogCapture log;
    TempDir dir;
    SpandspUdptlPeer peer(false);
    const std::string received = dir.File("spandsp.tif");
    t30_set_rx_file(peer.T30(), received.c_str(), -1);
    lnode* queue = nullptr;
    PagePtr page = ShortLetter(7, 2000);
    fax_chunk* copy = fax_chunk_new(page->length, page->rows);
    std::copy(page->data, page->data + page->length * page->rows, copy->data);
    lputend(&queue, copy);
    const int ourPort = FreeUdpPort();
    UdptlStream stream(0, static_cast<uint16_t>(ourPort), kLoopback, static_cast<uint16_t>(peer.Port()), FaxCap(),
                       kCall, m_queue.get(), nullptr);
    ASSERT_EQ(stream.Start(UdptlStream::kTransmit, "doc", queue, "sender"), 0);
    ASSERT_TRUE(peer.Start(ourPort));
    // Stopped once the page data flows: far more datagrams than the
    // exchange before the page takes.
    ASSERT_TRUE(WaitFor([&] { return peer.DatagramsReceived() > 100; }, std::chrono::seconds(120)));
    stream.Stop();
    EXPECT_EQ(log.Count("Ending t38"), 1);
    EXPECT_TRUE(log.Contains("t38_iaf_done: ret= 0"));
    EXPECT_EQ(EventsUntil(kFaxFinishedEntry),
              (std::vector<std::string>{"36", "38", "39:" + std::to_string(UdptlStream::kErrorNotCompleted), "40"}));
}

TEST_F(UdptlStreamTest, StopMidReceptionKeepsTheFinishedPages)
{
    TempDir dir;
    std::vector<PagePtr> pages;
    pages.push_back(ShortLetter(1));
    pages.push_back(ShortLetter(2, 2286));
    const std::string source = dir.File("source.tif");
    ASSERT_TRUE(fax_test::WriteFaxTiff(source, {pages[0].get(), pages[1].get()}, true));
    const std::string received = dir.File("received.tif");

    SpandspUdptlPeer peer(true);
    t30_set_tx_file(peer.T30(), source.c_str(), -1, -1);
    const int ourPort = FreeUdpPort();
    FaxDocWriter writer(received, 0, m_queue.get(), kCall);
    ASSERT_EQ(writer.Start(), 0);
    UdptlStream stream(0, static_cast<uint16_t>(ourPort), kLoopback, static_cast<uint16_t>(peer.Port()), FaxCap(),
                       kCall, m_queue.get(), &writer);
    ASSERT_EQ(stream.Start(UdptlStream::kReceive, received, nullptr, "receiver"), 0);
    ASSERT_TRUE(peer.Start(ourPort));
    // The second page has begun: the first one is complete.
    std::vector<std::string> events;
    ASSERT_TRUE(WaitFor(
        [&] {
            m_queue->DispatchEvents();
            return CallbackRecorder::Instance().EventsOf(kFaxPageEntry).size() == 2;
        },
        kFaxLimit));
    stream.Stop();
    peer.Stop();
    events = EventsUntil(kFaxFinishedEntry);
    EXPECT_EQ(events, (std::vector<std::string>{"36", "38", "38", "39:1", "40"}));
    WaitWriterEnded(writer);
    EXPECT_EQ(PageNumbers(received), (std::vector<uint16_t>{0}));
}

// Datagrams the tests send as the far end: well-formed UDPTL datagrams of a
// no-signal indicator, numbered on, or a single octet no UDPTL reader accepts.
struct FarEnd {
    int fd = -1;
    udptl_state udptl{};
    t38_ifp_state ifp{};

    explicit FarEnd(int port)
    {
        fd = BoundUdpSocket(port);
        udptl_init(&udptl, 3, this, nullptr, Quiet, Send, nullptr);
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_tx_user(&ifp, this);
        t38_ifp_set_tx(&ifp, Wrap);
    }
    ~FarEnd()
    {
        udptl_free(&udptl);
        t38_ifp_free(&ifp);
        if (fd >= 0)
            ::close(fd);
    }
    void Connect(int port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void Good() { t38_ifp_tx_indicator(&ifp, T38_IFP_IND_NO_SIGNAL); }
    void Garbage()
    {
        const uint8_t octet = 0;
        ::send(fd, &octet, 1, 0);
    }

    static int Quiet(const char*, va_list) { return 0; }
    static int Send(void* user, const uint8_t* datagram, int length)
    {
        return ::send(static_cast<FarEnd*>(user)->fd, datagram, static_cast<size_t>(length), 0) == length ? 0 : -1;
    }
    static int Wrap(void* user, const uint8_t* octets, int length)
    {
        return udptl_tx(&static_cast<FarEnd*>(user)->udptl, octets, length) == 1 ? 0 : -1;
    }
};

TEST_F(UdptlStreamTest, NetworkErrorsAbortAtTheLimits)
{
    struct Case {
        const char* name;
        std::vector<int> runs;  // garbage datagrams, each run followed by a good one
        int lastRun;            // garbage datagrams after the last good one
        bool aborts;
    };
    const Case cases[] = {
        {"21 in a row", {}, 21, true},
        {"20 in a row, then a good one", {}, 20, false},
        {"100 in all, at most 20 in a row", {20, 20, 20, 20}, 20, false},
        {"the 101st in all", {20, 20, 20, 20, 20}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        LogCapture log;
        TempDir dir;
        const int ourPort = FreeUdpPort();
        const int farPort = FreeUdpPort();
        FarEnd far(farPort);
        ASSERT_GE(far.fd, 0);
        far.Connect(ourPort);
        FaxDocWriter writer(dir.File("none.tif"), 0, m_queue.get(), kCall);
        ASSERT_EQ(writer.Start(), 0);
        UdptlStream stream(0, static_cast<uint16_t>(ourPort), kLoopback, static_cast<uint16_t>(farPort), FaxCap(),
                           kCall, m_queue.get(), &writer);
        ASSERT_EQ(stream.Start(UdptlStream::kReceive, "none.tif", nullptr, "receiver"), 0);

        int errors = 0;
        int packets = 0;
        auto sendAndWait = [&](int garbage, bool good) {
            for (int i = 0; i < garbage; ++i)
                far.Garbage();
            if (good)
                far.Good();
            errors += garbage;
            packets += garbage + (good ? 1 : 0);
            // The stream has read them all (or given up).
            return WaitFor([&] {
                return log.Contains("Aborting UdptlStream") ||
                       (log.Count("udptl_rx returned error") >= errors &&
                        log.Contains("Packet " + std::to_string(packets) + ","));
            });
        };
        for (int run : c.runs)
            ASSERT_TRUE(sendAndWait(run, true));
        ASSERT_TRUE(sendAndWait(c.lastRun, !c.aborts));
        if (c.aborts) {
            EXPECT_EQ(EventsUntil(kFaxFinishedEntry),
                      (std::vector<std::string>{"36", "39:" + std::to_string(UdptlStream::kErrorNetwork), "40"}));
            EXPECT_EQ(log.Count("Aborting UdptlStream"), 1);
        } else {
            EXPECT_FALSE(log.Contains("Aborting UdptlStream"));
            stream.Stop();
            EXPECT_EQ(EventsUntil(kFaxFinishedEntry), (std::vector<std::string>{"36", "39:1", "40"}));
        }
        stream.Stop();
        WaitWriterEnded(writer);
        EXPECT_FALSE(std::filesystem::exists(dir.File("none.tif"))) << "no page, no file";
    }
}

TEST_F(UdptlStreamTest, APortInUseFailsTheStartWithoutEvents)
{
    LogCapture log;
    const int busyPort = FreeUdpPort();
    const int busy = BoundUdpSocket(busyPort);
    ASSERT_GE(busy, 0);
    lnode* queue = nullptr;
    lputend(&queue, fax_chunk_new(216, 10));
    UdptlStream stream(kLoopback, static_cast<uint16_t>(busyPort), kLoopback, 9, FaxCap(), kCall, m_queue.get(),
                       nullptr);
    EXPECT_EQ(stream.Start(UdptlStream::kTransmit, "doc", queue, "id"), -2);  // the pages are freed (ASan)
    EXPECT_TRUE(log.Contains("OpenSocket failed"));
    EXPECT_TRUE(Recorded().empty());
    ::close(busy);
}

TEST(UdptlStreamClock, ElapsedMillisecondsBecomeSamplePeriodsWithTheFractionCarried)
{
    struct Case {
        const char* name;
        double now, last, carry;
        int periods;
        double carried;
    };
    const Case cases[] = {
        {"20.6 ms", 20.6, 0, 0, 160, 0.6},
        {"the carry completes a millisecond", 41.0, 20.6, 0.6, 168, 0.0},
        {"no time", 5.0, 5.0, 0, 0, 0.0},
        {"under a millisecond", 5.4, 5.0, 0.5, 0, 0.9},
        {"a long stall", 1005.25, 5.0, 0, 8000, 0.25},
    };
    for (const Case& c : cases) {
        double carry = c.carry;
        EXPECT_EQ(UdptlStream::Periods(c.now, c.last, &carry), c.periods) << c.name;
        EXPECT_NEAR(carry, c.carried, 1e-9) << c.name;
    }
}

TEST_F(UdptlStreamTest, TheInjectedClockDrivesTheEngine)
{
    LogCapture log;
    // Start, then 20.6 ms, no time, and 20.6 ms more; the clock then stands.
    std::mutex mutex;
    std::vector<double> script{0.0, 20.6, 20.6, 41.2};
    size_t next = 0;
    const int farPort = FreeUdpPort();
    const int far = BoundUdpSocket(farPort);
    UdptlStream stream(0, static_cast<uint16_t>(FreeUdpPort()), kLoopback, static_cast<uint16_t>(farPort), FaxCap(),
                       kCall, m_queue.get(), nullptr);
    stream.SetClock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return script[std::min(next++, script.size() - 1)];
    });
    ASSERT_EQ(stream.Start(UdptlStream::kReceive, "", nullptr, "id"), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return next > script.size() + 2;
    }));
    stream.Stop();
    std::vector<std::string> steps;
    for (const std::string& line : log.Lines()) {
        if (line.find("calling t38_iaf_rx num= ") != std::string::npos)
            steps.push_back(line.substr(line.find("num= ")));
        else if (line.find("skipping t38_iaf_rx, num = 0") != std::string::npos && steps.size() < 3)
            steps.push_back("skip");
    }
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3),
              (std::vector<std::string>{"num= 160", "skip", "num= 168"}));
    ::close(far);
}

}  // namespace
