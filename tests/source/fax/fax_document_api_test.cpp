// Documents converted through the engine table: the progress and ready events
// each kind of document ends in, cancelling, the overlays entry and the
// conversions that outlive the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_core.h"
#include "fax/watermark.h"
#include "log_capture.h"
#include "loopback_engine_fixture.h"
#include "sip/sip_call_manager.h"

#include "fax_document_fixtures.h"

namespace {

using namespace fax_doc_test;

// Compared with RecordedEvent::entry to tell the progress reports of a conversion from its final
// event.
constexpr int kProgressEntry = 41;
constexpr int kReadyEntry = 42;
// Long enough for a page scaled under the sanitizers on a loaded machine.
constexpr auto kConversionLimit = std::chrono::seconds(180);

// The starting values match no result that a test expects, so a ready event that never came cannot
// pass for a success with status 0 or for a failure with no pages.
struct Ready {
    bool arrived = false;
    long status = 1;
    int pages = -1;
    int rows = -1;
    int unreadable = -1;
    std::vector<std::pair<long, long>> progress;  // (total, done)
};

// The status travels as a pointer and is recorded as text. A -2 appears as 0xfffffffffffffffe,
// which is read unsigned and then converted back to -2; a signed read would stop at the largest
// long. Null is printed as "(nil)" or "0x0", depending on the library.
long PointerValue(const std::string& text)
{
    if (text == "(nil)" || text == "0x0")
        return 0;
    return static_cast<long>(std::strtoull(text.c_str(), nullptr, 16));
}

class FaxDocumentApiTest : public LoopbackEngineFixture {
protected:
    void TearDown() override
    {
        // The overlays are static and not part of the engine, so tearing the engine down does not
        // remove them.
        LoopbackEngineFixture::TearDown();
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
    }

    // Pumps events until the conversion's ready event arrived.
    Ready WaitReady(EngineHandle id)
    {
        Ready r;
        auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
        // The recorder is not cleared, so each pass scans the whole list again and picks out the
        // events of this id. On a timeout the result comes back with arrived still false.
        while (!r.arrived && std::chrono::steady_clock::now() < deadline) {
            api.ProcessEvents();
            for (const RecordedEvent& e : CallbackRecorder::Instance().Events()) {
                if (e.args.empty() || e.args[0] != std::to_string(id))
                    continue;
                if (e.entry == kReadyEntry) {
                    r.arrived = true;
                    r.status = PointerValue(e.args[1]);
                    r.pages = std::stoi(e.args[2]);
                    r.rows = std::stoi(e.args[3]);
                    r.unreadable = std::stoi(e.args[4]);
                }
            }
            if (!r.arrived)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Gathered once, after the loop: doing it on each pass would add the same reports several
        // times.
        for (const RecordedEvent& e : CallbackRecorder::Instance().EventsOf(kProgressEntry))
            if (e.args[0] == std::to_string(id))
                r.progress.emplace_back(std::stol(e.args[1]), std::stol(e.args[2]));
        return r;
    }

    Ready ConvertAndWait(const std::string& path, int mode)
    {
        EngineHandle id = CM_NO_HANDLE;
        EXPECT_EQ(api.ConvertFaxDocument(path.c_str(), &id, mode, 0.0f, 0.0f), 0);
        // The handle is what ties the events to this conversion, so WaitReady could find nothing
        // without it.
        EXPECT_NE(id, CM_NO_HANDLE);
        return WaitReady(id);
    }

    // The two overlays as the GUI hands them over: a record of two pointers.
    void InstallOverlays()
    {
        m_watermark = LengthPrefixed(TiffBytes("api_watermark.tif", {GrayOverlay(300, 200, [](int, int) { return 100u; })}));
        m_footer = LengthPrefixed(TiffBytes(
            "api_footer.tif", {AlphaOverlay(800, 30, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
        // The order is fixed: the watermark first, then the footer.
        const void* record[2] = {m_watermark.data(), m_footer.data()};
        // CM_NO_HANDLE selects the overlays instead of an account. The result is -2 although they
        // are installed, so the tests look at Watermark to see whether it worked.
        EXPECT_EQ(api.SetFaxOverlay(CM_NO_HANDLE, record), -2);
    }

    Bytes m_watermark, m_footer;
};

// Diagonal lines: the value is 1 for three pixels out of 50, shifted by one column on each row.
// The width is left at the default of TiffPage.
TiffPage Bilevel(int rows, float xres, float yres)
{
    TiffPage p;
    p.rows = rows;
    p.xres = xres;
    p.yres = yres;
    p.value = [](int x, int y, int) { return (x + y) % 50 < 3 ? 1u : 0u; };
    return p;
}

// A ramp from 0 to 255 that starts again every 256 columns, so scaling meets all gray levels and a
// sharp edge.
TiffPage Gray(int rows)
{
    TiffPage p;
    p.rows = rows;
    p.xres = p.yres = 200;
    p.bits = 8;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    p.compression = COMPRESSION_LZW;
    p.value = [](int x, int, int) { return static_cast<unsigned>(x % 256); };
    return p;
}

TEST_F(FaxDocumentApiTest, ConversionsEndInAReadyEventWithTheirCounts)
{
    ASSERT_EQ(Start(), 0);
    TiffPage rgb = Gray(300);
    rgb.samples = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    // The first sample is the plain ramp and the others are shifted by y and 2y, so the channels
    // differ from row 1 on.
    rgb.value = [](int x, int y, int s) { return static_cast<unsigned>((x + y * s) % 256); };
    struct Case {
        const char* name;
        std::vector<TiffPage> pages;
        int mode;
        long status;
        int count;
        int rows;
    };
    // The rows are the sum over the pages: 120 + 80 = 200, as pages of 196 dpi keep their rows.
    // 2400 rows are more than a page holds and come down to 2286. Mode 1 without overlays fails
    // with -2 and counts of 0.
    const std::vector<Case> cases = {
        {"two fine bilevel pages", {Bilevel(120, 204, 196), Bilevel(80, 204, 196)}, 0, 0, 2, 200},
        // 1000 x 200 / 98 = 2040 rows.
        {"a standard page is stretched", {Bilevel(1000, 204, 98)}, 0, 0, 1, 2040},
        {"2400 gray rows", {Gray(2400)}, 0, 0, 1, 2286},
        {"colour", {rgb}, 0, 0, 1, 300},
        {"mode 1 without overlays", {Bilevel(100, 204, 196)}, 1, -2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Ready r = ConvertAndWait(WriteTiff("api_document.tif", c.pages), c.mode);
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.pages, c.count);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.unreadable, 0);
        ASSERT_FALSE(r.progress.empty());
        // The first report announces five steps for each page and five more, with none done: 10
        // for one page, 15 for two. It comes even when the conversion fails later.
        EXPECT_EQ(r.progress.front(), std::make_pair(5L * (static_cast<long>(c.pages.size()) + 1), 0L));
        if (c.status != 0)
            EXPECT_TRUE(log.Contains("TiffProcessor: no sufficient internal representation"));
    }
}

TEST_F(FaxDocumentApiTest, TwoFinePagesReportFifteenStepsInOrder)
{
    ASSERT_EQ(Start(), 0);
    Ready r = ConvertAndWait(WriteTiff("api_two.tif", {Bilevel(120, 204, 196), Bilevel(80, 204, 196)}), 0);
    // Step 5 is never reported and the last report is 9 of 15. A caller must therefore take the
    // ready event as the end and not wait for done to reach the total.
    std::vector<std::pair<long, long>> steps = {{15, 0}, {15, 1}, {15, 2}, {15, 3}, {15, 4},
                                                {15, 6}, {15, 7}, {15, 8}, {15, 9}};
    EXPECT_EQ(r.progress, steps);
}

TEST_F(FaxDocumentApiTest, DocumentsThatCannotBeConvertedReportMinusTwo)
{
    ASSERT_EQ(Start(), 0);
    struct Case {
        const char* name;
        std::string path;
    };
    // All three are accepted by ConvertFaxDocument with 0, and the failure arrives later in the
    // ready event. In the last, 2^31 columns by 10 rows would need 20 GiB at one octet for each
    // pixel.
    const std::vector<Case> cases = {
        {"no such file", TempPath("api_missing.tif")},
        {"not a TIFF", WriteBytes("api_text.tif", Bytes(64, 'x'))},
        // Under the sanitizers: no allocation is tried for the 20 GiB page.
        {"2^31 columns", WriteBytes("api_huge.tif", RawTiff::Bilevel(0x80000000u, 10, 100, 100).Build())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r = ConvertAndWait(c.path, 0);
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.status, -2);
        EXPECT_EQ(r.pages, 0);
        EXPECT_EQ(r.rows, 0);
    }
}

// A document whose pages each take long to scale: 300 dpi gray A4.
std::string SlowDocument()
{
    // 2480 by 3508 pixels are about 8.7 million octets of gray for each page, and twelve pages
    // leave time to act while the conversion runs. The single gray value lets LZW keep the file
    // small.
    TiffPage page;
    page.width = 2480;
    page.rows = 3508;
    page.xres = page.yres = 300;
    page.bits = 8;
    page.photometric = PHOTOMETRIC_MINISBLACK;
    page.compression = COMPRESSION_LZW;
    page.value = [](int, int, int) { return 200u; };
    return WriteTiff("api_slow.tif", std::vector<TiffPage>(12, page));
}

TEST_F(FaxDocumentApiTest, ACancelledConversionStillReportsMinusTwo)
{
    ASSERT_EQ(Start(), 0);
    std::string path = SlowDocument();
    EngineHandle id = CM_NO_HANDLE;
    ASSERT_EQ(api.ConvertFaxDocument(path.c_str(), &id, 0, 0.0f, 0.0f), 0);
    // Cancelled once it has begun: its first report is in.
    auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
    while (CallbackRecorder::Instance().EventsOf(kProgressEntry).empty() && std::chrono::steady_clock::now() < deadline) {
        api.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(CallbackRecorder::Instance().EventsOf(kProgressEntry).empty());
    // Cancelling gives up the handle at once, while the thread ends in its own time and still
    // posts its ready event under the same id.
    EXPECT_EQ(api.CancelFaxConversion(id), 0);
    EXPECT_EQ(api.CancelFaxConversion(id), -2) << "gone with the cancel";
    Ready r = WaitReady(id);
    ASSERT_TRUE(r.arrived);
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.pages, 0);
}

TEST_F(FaxDocumentApiTest, ConversionsRunningAtStopAreStoppedBeforeTheEventQueueGoes)
{
    ASSERT_EQ(Start(), 0);
    std::string path = SlowDocument();
    EngineHandle id = CM_NO_HANDLE;
    // The second conversion overwrites the id, which does no harm: neither is cancelled or waited
    // for, and stopping them is left to the shutdown.
    ASSERT_EQ(api.ConvertFaxDocument(path.c_str(), &id, 0, 0.0f, 0.0f), 0);
    ASSERT_EQ(api.ConvertFaxDocument(path.c_str(), &id, 1, 0.0f, 0.0f), 0);
    // Their threads post into the SIP user agent's queue until they end.
    EXPECT_EQ(api.ShutdownLibrary(), 0);
}

TEST_F(FaxDocumentApiTest, EntriesRefuseWhileTheEngineIsStopped)
{
    EngineHandle id = CM_NO_HANDLE;
    // The output handle is valid here, so the refusal comes from the stopped engine; after Start
    // the null arguments are what is refused.
    EXPECT_EQ(api.ConvertFaxDocument("x.tif", &id, 0, 0.0f, 0.0f), -2);
    EXPECT_EQ(api.CancelFaxConversion(1), -2);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(api.ConvertFaxDocument(nullptr, &id, 0, 0.0f, 0.0f), -2);
    EXPECT_EQ(api.ConvertFaxDocument("x.tif", nullptr, 0, 0.0f, 0.0f), -2);
    EXPECT_EQ(api.CancelFaxConversion(CM_NO_HANDLE), -2);
}

TEST_F(FaxDocumentApiTest, OverlaysInstalledBeforeStartServeModeOne)
{
    InstallOverlays();  // before start: installed, and -2 as for an unknown account
    EXPECT_NE(Watermark::GetWatermark(), nullptr);
    EXPECT_NE(Watermark::GetFooter(), nullptr);
    // The entry copied the images: the caller's buffers may go.
    m_watermark.assign(m_watermark.size(), 0);
    m_footer.clear();
    ASSERT_EQ(Start(), 0);
    Ready r = ConvertAndWait(WriteTiff("api_mode1.tif", {Bilevel(1000, 204, 196)}), 1);
    ASSERT_TRUE(r.arrived);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pages, 1);
    // Mode 1 fills the page up to its full 2286 rows, while in mode 0 a short page keeps its own
    // count.
    EXPECT_EQ(r.rows, 2286);
    // After start too.
    InstallOverlays();
    // A null record gives -1, which sets it apart from the -2 that a successful installation
    // returns.
    EXPECT_EQ(api.SetFaxOverlay(CM_NO_HANDLE, nullptr), -1);
}

// With an account handle the same entry reads its second argument as a text and not as a record of
// two pointers.
TEST_F(FaxDocumentApiTest, AnAccountHandleSetsTheAccountsFaxIdentifier)
{
    EXPECT_EQ(api.SetFaxOverlay(1, "+49 30 1234"), -2) << "not started";
    ASSERT_EQ(Start(), 0);
    EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, "bob", "pw", "", "example.com", "Bob", nullptr);
    ASSERT_NE(account, CM_NO_HANDLE);
    EXPECT_EQ(api.SetFaxOverlay(account, "+49 30 1234"), 0);
    {
        SipCallManager& sip = *Engine().sip;
        // The lock is held for as long as the user pointer is in use, and the block releases it
        // before the next call into the engine.
        std::lock_guard<std::recursive_mutex> lock(sip.UsersMutex());
        SipUser* user = sip.FindUser(account);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->GetFaxIdentifier(), "+49 30 1234");
    }
    EXPECT_EQ(api.SetFaxOverlay(account + 1000, "x"), -2) << "no such account";
    EXPECT_EQ(api.SetFaxOverlay(account, nullptr), -1);
    // The text must not have been read as a record of overlays.
    EXPECT_EQ(Watermark::GetWatermark(), nullptr) << "an account handle installs no overlay";
}

}  // namespace
