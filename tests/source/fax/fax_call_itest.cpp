// Faxes on SIP calls through the engine table, end to end on 127.0.0.1:
// sipp places and answers the calls and switches them to T.38, spandsp's
// T.38 terminal is the fax machine behind sipp's image port, tshark reads
// our datagrams. Received faxes land in TIFF files; sent ones come from a
// converted document.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "fax/fax_cap.h"
#include "fax/fax_chunk.h"
#include "fax/watermark.h"
#include "log_capture.h"
#include "loopback_engine_fixture.h"
#include "required_programs.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "tshark_capture.h"

#include "fax_document_fixtures.h"
#include "fax_stream_checks.h"
#include "fax_test_pages.h"
#include "spandsp_udptl_peer.h"

using namespace std::chrono_literals;

namespace {

using fax_test::SpandspUdptlPeer;
using fax_test::ExpectReceivedPages;
using fax_test::ExpectT38Datagrams;
using fax_test::PageNumbers;
using fax_test::PagePtr;
using fax_test::ShortLetter;

// These numbers are the entries under which CallbackRecorder files the engine's callbacks.
// FaxEvents prints them in decimal, so the expected lists further down spell the same values as
// text: "34" is kFaxOffered, "38" is kFaxPage.
constexpr int kIncomingCall = 7;
constexpr int kCallHangup = 15;
constexpr int kFaxOffered = 34;
constexpr int kFaxOfferSent = 35;
constexpr int kFaxStarted = 36;
constexpr int kFaxPage = 38;
constexpr int kFaxError = 39;
constexpr int kFaxFinished = 40;
constexpr int kDocumentReady = 42;
// The filter for FaxEvents. It must hold only entries whose first argument is the call's handle,
// because FaxEvents compares args[0]; kIncomingCall carries the handle in args[1] and would not
// match there.
const std::set<int> kFaxEntries = {kFaxOffered, kFaxOfferSent, kFaxStarted, kFaxPage,
                                   kFaxError,   kFaxFinished,  kCallHangup};
// Far above a three-page fax of short pages in real time.
constexpr auto kFaxLimit = 240s;
// The default limit of WaitEntry, for steps that need just signalling. Waits that span page
// transfer pass kFaxLimit instead.
constexpr auto kSignalLimit = 30s;



// The port of the first media line of `kind` in each SDP body of the trace's
// messages that start with `startPattern`.
std::vector<std::string> MediaPorts(const std::string& trace, const std::string& startPattern, const std::string& kind)
{
    // Returns ports in trace order, at most one for a matching message. Messages without a media
    // line of this kind add nothing, so a caller can match all "SIP/2.0 200 OK" answers and still
    // expect a single audio port.
    std::vector<std::string> ports;
    const std::regex start(startPattern);
    for (std::sregex_iterator it(trace.begin(), trace.end(), start), end; it != end; ++it) {
        const size_t at = static_cast<size_t>(it->position());
        // The search for the end starts behind the blank line that closes the headers. Header
        // lines end in CRLF, so "\r\n\r\n" holds no "\n\n"; the bare pair appears where the body's
        // last LF meets the LF the trace puts after a message. For the last message nothing may be
        // found, and the text then runs to the end of the trace.
        const size_t next = trace.find("\n\n", trace.find("\r\n\r\n", at) + 4);
        const std::string message = trace.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch m;
        // The leading CRLF ties the match to the start of a line, and the group takes the port:
        // "\r\nm=image 40000 udptl t38" gives "40000". The kind goes into the pattern unescaped,
        // so it has to be plain text.
        if (std::regex_search(message, m, std::regex("\r\nm=" + kind + " (\\d+) ")))
            ports.push_back(m[1]);
    }
    return ports;
}

// Fixture that adds fax support, audio codecs and one SIP account to the loopback engine, with
// helpers that pump its events. The callbacks are read back from the CallbackRecorder singleton,
// so the counts below cover everything since its last Clear.
class FaxCallTest : public LoopbackEngineFixture {
protected:
    void SetUp() override
    {
        LoopbackEngineFixture::SetUp();
        // The engine has to run before the fax switch, the codecs and the account are set on it. A
        // fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(api.SetFaxEnabled(1), 0);
        for (int codec : {CODEC_PCMU, CODEC_PCMA, CODEC_TELEPHONE_EVENT})
            api.AddCodec(codec);
        m_account = api.AddUser(CM_PROTOCOL_SIP, "alice", "", "", "127.0.0.1", "Alice", nullptr);
        ASSERT_NE(m_account, CM_NO_HANDLE);
    }
    void TearDown() override
    {
        LoopbackEngineFixture::TearDown();
        // The overlays are set without an object and so are not part of the fixture. They are
        // reset once the base class has torn down, or a later test in the same process could find
        // them still set.
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
    }

    // Pumps until `count` events of `entry` arrived; false after the limit.
    bool WaitEntry(int entry, size_t count = 1, std::chrono::seconds limit = kSignalLimit)
    {
        // Each round pumps the engine on this thread, then counts what has been recorded. The
        // count is a total, not a number of new events: asking for two kFaxPage events succeeds at
        // once if both arrived earlier. The steady clock keeps the limit independent of changes to
        // the system time.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            api.ProcessEvents();
            if (CallbackRecorder::Instance().EventsOf(entry).size() >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The fax and hang-up events of `call` in order, "39:code" and "15:cause" with their values.
    std::vector<std::string> FaxEvents(EngineHandle call)
    {
        // Pumps once so that events already queued are part of the answer.
        api.ProcessEvents();
        std::vector<std::string> out;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events()) {
            // The entry is checked first, so the handle is compared just for entries known to
            // carry it in args[0]. Events of other calls are dropped.
            if (!kFaxEntries.count(e.entry) || e.args.at(0) != std::to_string(call))
                continue;
            // Errors and hang-ups keep their second argument, since the tests care about the
            // value: error 1 becomes "39:1" and a hang-up with cause 16 becomes "15:16". The rest
            // are the bare number.
            out.push_back(e.entry == kFaxError || e.entry == kCallHangup ? std::to_string(e.entry) + ":" + e.args.at(1)
                                                                         : std::to_string(e.entry));
        }
        return out;
    }
    // sipp's call, answered by the GUI; its handle.
    EngineHandle AnswerIncoming()
    {
        // EXPECT is used because gtest's ASSERT macros need a function returning void. The empty
        // check below then stops the read of a missing event, and the caller gets CM_NO_HANDLE.
        EXPECT_TRUE(WaitEntry(kIncomingCall));
        std::vector<RecordedEvent> incoming = CallbackRecorder::Instance().EventsOf(kIncomingCall);
        if (incoming.empty())
            return CM_NO_HANDLE;
        // This event has the call's handle in its second argument, unlike the fax events, which
        // have it in the first.
        const EngineHandle call = std::stoull(incoming.front().args.at(1));
        EXPECT_EQ(api.CallAccept(call), 0);
        return call;
    }

    EngineHandle m_account = CM_NO_HANDLE;
    TempDir m_dir;
};

TEST_F(FaxCallTest, AnOfferOfT38InTheInviteIsRefusedWith486WithoutEvents)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    // The image port is merely a free one with no fax machine behind it: the offer is refused, so
    // no datagrams are expected there.
    ASSERT_TRUE(sipp.Start("uac_t38_invite.xml", sippPort, "127.0.0.1:" + std::to_string(api.GetSipPort()), 1,
                           {"-set", "image", std::to_string(FreeUdpPort())}));
    ASSERT_TRUE(WaitEntry(kFaxOffered)) << sipp.Messages();
    const EngineHandle call = std::stoull(CallbackRecorder::Instance().EventsOf(kFaxOffered).front().args.at(0));
    // Clearing after the handle is read makes the later check for an empty list cover just what
    // follows the refusal.
    CallbackRecorder::Instance().Clear();
    EXPECT_EQ(api.CallRejectFax(call), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Messages() << sipp.Errors();
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 486"), 1) << sipp.Messages();
    std::this_thread::sleep_for(200ms);  // anything the stack would report has been posted by now
    api.ProcessEvents();
    EXPECT_TRUE(CallbackRecorder::Instance().Events().empty()) << "the call is released without events";
    EXPECT_EQ(api.CallRejectFax(call), -2) << "the call is gone";
    EXPECT_EQ(api.CallHangup(call), -2);
}

// The pages travel from a source TIFF through spandsp and UDPTL into the engine's received file.
// Three things are then checked apart from each other: the event sequence, the pages in the file
// and the captured datagrams.
TEST_F(FaxCallTest, ReceivesThreePagesAfterTheCallersReinvite)
{
    REQUIRE_PROGRAMS("sipp", "tshark");
    std::vector<PagePtr> pages;
    for (int seed = 1; seed <= 3; ++seed)
        pages.push_back(ShortLetter(seed));
    const std::string source = m_dir.File("source.tif");
    ASSERT_TRUE(fax_test::WriteFaxTiff(source, {pages[0].get(), pages[1].get(), pages[2].get()}, true));
    const std::string received = m_dir.File("received.tif");
    SpandspUdptlPeer machine(true);
    // The two -1 values set no first or last page, so spandsp sends the whole file.
    t30_set_tx_file(machine.T30(), source.c_str(), -1, -1);

    // Up before the call: sipp gives the fax offer 30 s for its answer, and tshark
    // may take longer than that to start on a loaded machine. Only our datagrams
    // go to the fax machine's port; the call's RTP (first octet 0x80) goes to
    // sipp's, and a fax this short never numbers a datagram 32768.
    TsharkCapture capture(m_dir.File("fax.pcap"));
    // The UDP header is 8 bytes, so udp[8] is the first payload byte. In UDPTL that is the high
    // byte of the sequence number, which becomes 0x80 at 32768.
    ASSERT_TRUE(capture.Start("udp and dst port " + std::to_string(machine.Port()) + " and udp[8] != 0x80"));

    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    // sipp handles the signalling but names the spandsp machine's port as its image port, so our
    // fax datagrams go straight to that machine. Its 300 s timeout lies above kFaxLimit's 240 s,
    // so sipp does not give up while the test is still waiting for the fax.
    ASSERT_TRUE(sipp.Start("uac_t38_reinvite.xml", sippPort, "127.0.0.1:" + std::to_string(api.GetSipPort()), 1,
                           {"-set", "rtp", std::to_string(FreeUdpPort()), "-set", "image",
                            std::to_string(machine.Port()), "-timeout", "300s"}));
    const EngineHandle call = AnswerIncoming();
    ASSERT_TRUE(WaitEntry(kFaxOffered)) << sipp.Messages();
    // Read before the fax is accepted, when the answer to the first INVITE is the one carrying an
    // audio line. The machine needs this port as its destination.
    const std::vector<std::string> audioPorts = MediaPorts(sipp.Messages(), "SIP/2.0 200 OK", "audio");
    ASSERT_EQ(audioPorts.size(), 1u) << sipp.Messages();
    const int ourPort = std::stoi(audioPorts.front());
    ASSERT_EQ(api.CallAcceptFax(call, received.c_str(), 0), 0);
    ASSERT_TRUE(machine.Start(ourPort));
    ASSERT_TRUE(WaitEntry(kFaxFinished, 1, kFaxLimit));
    EXPECT_EQ(machine.WaitPhaseE(10s), T30_ERR_OK);
    machine.Stop();
    capture.Stop();
    // Offered, started, three pages, finished. An error would show as "39:..." and an early
    // hang-up as "15:...", so the exact list also proves their absence.
    EXPECT_EQ(FaxEvents(call), (std::vector<std::string>{"34", "36", "38", "38", "38", "40"}));

    // The answer's image line names the port the call's audio used.
    EXPECT_EQ(MediaPorts(sipp.Messages(), "SIP/2.0 200 OK", "image"), std::vector<std::string>{audioPorts.front()});
    EXPECT_EQ(api.CallHangup(call), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Messages() << sipp.Errors();

    EXPECT_EQ(PageNumbers(received), (std::vector<uint16_t>{0, 1, 2}));
    ExpectReceivedPages(received, pages);
    ExpectT38Datagrams(capture, ourPort);
}

// Cuts the call at a chosen moment and checks that finished pages stay in the file while the page
// in progress is left out.
TEST_F(FaxCallTest, HangingUpMidReceptionKeepsTheFinishedPages)
{
    REQUIRE_PROGRAMS("sipp");
    struct Case {
        const char* name;
        size_t pagesBeforeHangup;  // pages begun when the call hangs up
        std::vector<uint16_t> pagesInFile;
        bool stopEngine;  // the program quits right after the hang-up
    };
    // The case that shuts the library down has to stay last: the loop reuses one engine, and a
    // following case could not take a call on it.
    const Case cases[] = {
        {"during the second page", 2, {0}, false},
        {"before any page", 0, {}, false},
        // The stop waits for the writer: its file is complete when the stop returns.
        {"quitting during the second page", 2, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WaitEntry counts totals, so events of the previous case would satisfy the waits of this
        // one.
        CallbackRecorder::Instance().Clear();
        std::vector<PagePtr> pages;
        pages.push_back(ShortLetter(1));
        pages.push_back(ShortLetter(2, 2286));
        const std::string source = m_dir.File("source.tif");
        ASSERT_TRUE(fax_test::WriteFaxTiff(source, {pages[0].get(), pages[1].get()}, true));
        const std::string received = m_dir.File(std::string("cut-") + std::to_string(c.pagesBeforeHangup) + ".tif");
        SpandspUdptlPeer machine(true);
        t30_set_tx_file(machine.T30(), source.c_str(), -1, -1);
        SippPeer sipp;
        ASSERT_TRUE(sipp.Start("uac_t38_reinvite.xml", FreeUdpPort(),
                               "127.0.0.1:" + std::to_string(api.GetSipPort()), 1,
                               {"-set", "rtp", std::to_string(FreeUdpPort()), "-set", "image",
                                std::to_string(machine.Port()), "-timeout", "300s"}));
        const EngineHandle call = AnswerIncoming();
        ASSERT_TRUE(WaitEntry(kFaxOffered)) << sipp.Messages();
        const std::vector<std::string> audioPorts = MediaPorts(sipp.Messages(), "SIP/2.0 200 OK", "audio");
        ASSERT_EQ(audioPorts.size(), 1u);
        ASSERT_EQ(api.CallAcceptFax(call, received.c_str(), 0), 0);
        ASSERT_TRUE(machine.Start(std::stoi(audioPorts.front())));
        // A page event comes when a page begins. Two events therefore mean that page 0 is complete
        // and page 1 is under way, which is why the file is expected to hold just {0}.
        if (c.pagesBeforeHangup > 0)
            ASSERT_TRUE(WaitEntry(kFaxPage, c.pagesBeforeHangup, kFaxLimit));
        else
            ASSERT_TRUE(WaitEntry(kFaxStarted));
        api.CallHangup(call);
        if (c.stopEngine) {
            // No hang-up event is awaited on this path. The file is read as soon as the shutdown
            // returns, and the checks on events and on sipp's result are skipped.
            EXPECT_EQ(api.ShutdownLibrary(), 0);
            machine.Stop();
            EXPECT_EQ(PageNumbers(received), c.pagesInFile);
            continue;
        }
        ASSERT_TRUE(WaitEntry(kCallHangup)) << testing::PrintToString(FaxEvents(call));
        machine.Stop();
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Messages() << sipp.Errors();
        // For two pages this builds 34, 36, 38, 38, 39:1, 40, 15:16; for none, 34, 36, 39:1, 40,
        // 15:16. The fax reports its error and its end before the call reports the hang-up.
        std::vector<std::string> expected = {"34", "36"};
        for (size_t p = 0; p < c.pagesBeforeHangup; ++p)
            expected.push_back("38");
        for (const char* e : {"39:1", "40", "15:16"})
            expected.push_back(e);
        EXPECT_EQ(FaxEvents(call), expected);
        EXPECT_EQ(PageNumbers(received), c.pagesInFile);
        // With no finished page there must be no file at all, not an empty TIFF.
        EXPECT_EQ(std::filesystem::exists(received), !c.pagesInFile.empty());
    }
}

TEST_F(FaxCallTest, SendsAConvertedDocumentAfterTheCallIsAnswered)
{
    REQUIRE_PROGRAMS("sipp");
    using namespace fax_doc_test;
    // Small overlays: the watermark's speckle would make long pages.
    Bytes watermark = LengthPrefixed(TiffBytes("fax_call_watermark.tif", {GrayOverlay(60, 40, [](int, int) { return 100u; })}));
    Bytes footer = LengthPrefixed(
        TiffBytes("fax_call_footer.tif", {AlphaOverlay(400, 20, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
    // Just two raw pointers are handed over, so each buffer carries its own length in front.
    const void* record[2] = {watermark.data(), footer.data()};
    EXPECT_EQ(api.SetFaxOverlay(CM_NO_HANDLE, record), -2);
    // The text set for the account is what the receiving machine must report as the sender's ident
    // at the end of the test.
    ASSERT_EQ(api.SetFaxOverlay(m_account, "+1 555 0199"), 0);

    std::vector<PagePtr> pages;
    for (int seed = 4; seed <= 6; ++seed)
        pages.push_back(ShortLetter(seed));
    const std::string document = m_dir.File("document.tif");
    ASSERT_TRUE(fax_test::WriteFaxTiff(document, {pages[0].get(), pages[1].get(), pages[2].get()}, true));
    EngineHandle id = CM_NO_HANDLE;
    ASSERT_EQ(api.ConvertFaxDocument(document.c_str(), &id, 1, 0.0f, 0.0f), 0);
    // The conversion runs in the background and the call above gives back just its id. The
    // document can be sent once this event arrives; its third argument is the page count.
    ASSERT_TRUE(WaitEntry(kDocumentReady, 1, 120s));
    ASSERT_EQ(CallbackRecorder::Instance().EventsOf(kDocumentReady).front().args.at(2), "3");

    // The machine is the called, receiving side here, hence false; the tests in which it calls and
    // sends pass true.
    SpandspUdptlPeer machine(false);
    const std::string received = m_dir.File("machine.tif");
    t30_set_rx_file(machine.T30(), received.c_str(), -1);
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_t38_answer.xml", sippPort, "", 1,
                           {"-set", "rtp", std::to_string(FreeUdpPort()), "-set", "image",
                            std::to_string(machine.Port()), "-timeout", "300s"}));
    EngineHandle call = CM_NO_HANDLE;
    ASSERT_EQ(api.CallCreateFax(m_account, ("sip:fax@127.0.0.1:" + std::to_string(sippPort)).c_str(), id, &call), 0);
    ASSERT_TRUE(WaitEntry(kFaxOfferSent)) << sipp.Messages();
    ASSERT_TRUE(WaitEntry(kFaxStarted)) << sipp.Messages();

    // Our re-INVITE offers the image stream on the call's audio port.
    const std::string trace = sipp.Messages();
    // "INVITE sip:" matches request lines but not the "CSeq: n INVITE" headers of other messages.
    // The first INVITE supplies the audio port and the re-INVITE the image port, and the two must
    // be equal.
    const std::vector<std::string> audio = MediaPorts(trace, "INVITE sip:", "audio");
    const std::vector<std::string> image = MediaPorts(trace, "INVITE sip:", "image");
    ASSERT_EQ(audio.size(), 1u) << trace;
    ASSERT_EQ(image, audio) << trace;
    const size_t reinvite = trace.find("m=image " + image.front() + " udptl t38\r\n");
    ASSERT_NE(reinvite, std::string::npos);
    // The lines of the default capability as the image SDP writes them.
    EXPECT_EQ(trace.substr(reinvite, trace.find("\n\n", reinvite) + 1 - reinvite),
              FaxCap().WriteSdp(std::stoi(image.front())));

    ASSERT_TRUE(machine.Start(std::stoi(image.front())));
    ASSERT_TRUE(WaitEntry(kFaxFinished, 1, kFaxLimit));
    EXPECT_EQ(machine.WaitPhaseE(10s), T30_ERR_OK);
    machine.Stop();
    // Starts with 35, offer sent, where a reception starts with 34, offer received.
    EXPECT_EQ(FaxEvents(call), (std::vector<std::string>{"35", "36", "38", "38", "38", "40"}));
    EXPECT_STREQ(t30_get_rx_ident(machine.T30()), "+1 555 0199");
    t30_stats_t stats{};
    t30_get_transfer_statistics(machine.T30(), &stats);
    EXPECT_EQ(stats.pages_rx, 3);
    EXPECT_EQ(api.CallHangup(call), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Messages() << sipp.Errors();
}

TEST_F(FaxCallTest, RefusalsOfTheFaxEntries)
{
    // Acceptance needs an offered call, creation a finished conversion.
    EXPECT_EQ(api.CallAcceptFax(12345, "x.tif", 0), -2);
    // The handle is as unknown as in the line above, yet the result is -1 instead of -2: bad
    // arguments are reported ahead of a missing call. The null path below behaves the same way.
    EXPECT_EQ(api.CallAcceptFax(12345, "x.tif", 2), -1) << "only modes 0 and 1 are written";
    EXPECT_EQ(api.CallAcceptFax(12345, nullptr, 0), -1);
    EXPECT_EQ(api.CallRejectFax(12345), -2);
    EXPECT_EQ(api.CallCreateFax(m_account, "sip:fax@127.0.0.1:9", 12345, nullptr), -1);

    // A conversion still running is no document to send: it is dropped, no call is made.
    const std::string document = m_dir.File("long.tif");
    std::vector<PagePtr> pages;
    std::vector<const fax_chunk*> many;
    // Forty pages keep the conversion busy long enough for the next call to find it unfinished.
    // The raw pointers in many stay valid because pages owns the chunks until the test ends.
    for (int p = 0; p < 40; ++p) {
        pages.push_back(ShortLetter(p, 2286));
        many.push_back(pages.back().get());
    }
    ASSERT_TRUE(fax_test::WriteFaxTiff(document, many, true));
    EngineHandle id = CM_NO_HANDLE;
    ASSERT_EQ(api.ConvertFaxDocument(document.c_str(), &id, 0, 0.0f, 0.0f), 0);
    EngineHandle call = CM_NO_HANDLE;
    // No WaitEntry comes between the conversion's start and this call, as waiting would let it
    // finish. The out handle must stay untouched on refusal.
    EXPECT_EQ(api.CallCreateFax(m_account, "sip:fax@127.0.0.1:9", id, &call), -2);
    EXPECT_EQ(call, CM_NO_HANDLE);
    api.ProcessEvents();
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(6).empty()) << "no call created";
    EXPECT_EQ(api.CallCreateFax(m_account, "sip:fax@127.0.0.1:9", id, &call), -2) << "the conversion is gone";
}

}  // namespace
