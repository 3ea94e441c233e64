// Received faxes written into TIFF files by the writer's thread, read back
// with libtiff and tiffdump: rows, repairs, tags, pages, overlays, and the
// events and files of every way a reception ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "core/callback_defaults.h"
#include "fax/fax_doc_writer.h"
#include "fax/g3_page.h"
#include "fax/tiff_image_writer.h"
#include "fax/watermark.h"

#include "fax_document_fixtures.h"
#include "spandsp_t4_coder.h"

namespace {

using namespace fax_doc_test;

// Handed to each writer and expected back as the first argument of its events, which Events()
// checks.
constexpr uint64_t kCall = 4242;
// These three are compared with RecordedEvent::entry, the number under which the recorder files a
// callback.
constexpr int kFaxErrorEntry = 39;
constexpr int kFaxFinishedEntry = 40;
constexpr int kHangupEntry = 15;
// Bounds a hang and is no expected duration: the waiting loops leave as soon as their condition
// holds.
constexpr auto kWriterLimit = std::chrono::seconds(120);

// The caller passes 1 for twoDimensional when the octets are coded in two dimensions. The index is
// the page's place in the reception, which may differ from its number in the file when an earlier
// page is empty.
std::unique_ptr<G3Page> Page(t30_resolution resolution, const Bytes& octets, int twoDimensional = 0, int index = 0)
{
    auto page = std::make_unique<G3Page>(twoDimensional, resolution, index);
    page->data = octets;
    return page;
}

// Gives each test an empty recorder and a new event queue. The writer's thread posts into the
// queue, and the callbacks run when a test calls Events(), on the test's own thread.
class FaxDocWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_callbacks.version = CM_API_VERSION;
        // The table gets its defaults first and the recorder after them, and the queue is built
        // last, on a table that is complete.
        FillDefaultCallbacks(&m_callbacks);
        CallbackRecorder::Install(&m_callbacks);
        CallbackRecorder::Instance().Clear();
        m_queue = std::make_unique<ApplEventQueue>(&m_callbacks);
    }
    void TearDown() override
    {
        // The overlays are static state of Watermark and would otherwise still be drawn in the
        // next test.
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
        CallbackRecorder::Instance().Clear();
    }

    // Runs a reception of the pages to its end; the events it posted, by entry.
    std::vector<int> Receive(const std::string& path, int mode, std::vector<std::unique_ptr<G3Page>> pages)
    {
        // A file left by an earlier case would spoil the checks on whether this reception made
        // one. The result is ignored because there may be nothing to remove.
        std::remove(path.c_str());
        FaxDocWriter writer(path, mode, m_queue.get(), kCall);
        EXPECT_EQ(writer.Start(), 0);
        // A second Start while the writer exists is refused with -2 and must not disturb the
        // reception that follows.
        EXPECT_EQ(writer.Start(), -2) << "one thread";
        for (auto& page : pages)
            writer.AddPage(std::move(page));
        // Tells the writer that no page will follow. Its thread goes on waiting for pages until
        // then, so WaitEnded without this call would run into its limit.
        writer.SetInputEnded();
        WaitEnded(writer);
        // The thread has ended by now, so its posts are complete. They are collected before the
        // writer's destructor runs at the return.
        return Events();
    }

    // Polls instead of joining, as the test has no hold on the thread. On a timeout the failure is
    // recorded and the caller goes on.
    void WaitEnded(FaxDocWriter& writer)
    {
        auto deadline = std::chrono::steady_clock::now() + kWriterLimit;
        while (writer.IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(writer.IsRunning());
    }

    std::vector<int> Events()
    {
        // Nothing reaches the recorder before this call, since the writer merely queues its
        // events.
        m_queue->DispatchEvents();
        std::vector<int> entries;
        m_recorded = CallbackRecorder::Instance().Events();
        for (const RecordedEvent& e : m_recorded) {
            entries.push_back(e.entry);
            EXPECT_EQ(e.args.at(0), std::to_string(kCall));
        }
        // The next call then returns new events alone; the arguments of this batch stay readable
        // in m_recorded.
        CallbackRecorder::Instance().Clear();
        return entries;
    }

    // Members are destroyed in reverse order, so the queue goes before the callback table whose
    // address it was given.
    CallManagerCallbacks m_callbacks{};
    std::unique_ptr<ApplEventQueue> m_queue;
    std::vector<RecordedEvent> m_recorded;  // of the last Events()
};

// True is black: blocks of 16 columns by 4 rows, with the columns from 1600 on left white. (0, 0)
// gives 0 + 0 and is black, (16, 0) gives 1 + 0 and is white, (16, 4) gives 1 + 1 and is black
// again.
bool Checks(int x, int y)
{
    return ((x / 16) + (y / 4)) % 2 == 0 && x < 1600;
}

// One bit for each pixel, rounded up to whole octets: 1728 columns make 216. A zero bit is white,
// in line with the MINISWHITE tag checked below.
Bytes White(int width)
{
    return Bytes(static_cast<size_t>((width + 7) / 8), 0);
}

TEST_F(FaxDocWriterTest, PagesAreWrittenWithTheirTagsAndRows)
{
    // The last three are the fax quality tags: the count of bad rows, 0 for none or 1 when bad
    // rows were replaced, and the longest run of bad rows.
    struct Expected {
        uint32_t width;
        uint32_t rows;
        float xres;
        float yres;
        uint32_t bad;
        uint16_t clean;
        uint32_t consecutive;
    };
    struct Case {
        const char* name;
        // A function and not a ready vector, because the pages are held by unique_ptr: they cannot
        // be copied out of an initializer list, and Receive takes them away.
        std::function<std::vector<std::unique_ptr<G3Page>>()> pages;
        std::vector<Expected> expected;
        // Source rows of each page, before the padding: (page, y) -> row.
        std::function<Bytes(size_t, int)> row;
        // How many rows were coded for each page. Rows from there on are padding and must be
        // white.
        std::vector<int> sourceRows;
    };
    auto fine = [](int y) { return PackedRow(1728, y, Checks); };
    std::vector<Case> cases;
    // The padded heights are the same 11.43 inches at each vertical resolution: 2286 rows at 200
    // dpi, 1143 at 100 and 3429 at 300.
    cases.push_back({"2000 fine rows are padded to 2286",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         p.push_back(Page(t30_resolution::R15_1, CodePage(1728, 2000, Checks)));
                         return p;
                     },
                     {{1728, 2286, 200, 200, 0, 0, 0}},
                     [&](size_t, int y) { return fine(y); },
                     {2000}});
    // The set {9, 10} counts from 0 while the name counts from 1. Both rows must equal row 8, the
    // last good one, which shows that a repair repeats across a run of bad rows. Two bad rows in
    // one run give a count of 2 and a longest run of 2.
    cases.push_back({"rows 10 and 11 bad: copies of row 9",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         p.push_back(Page(t30_resolution::R15_1, CodePage(1728, 50, Checks, {9, 10})));
                         return p;
                     },
                     {{1728, 2286, 200, 200, 2, 1, 2}},
                     [&](size_t, int y) { return fine(y == 9 || y == 10 ? 8 : y); },
                     {50}});
    // The pages have 30, 31 and 32 coded rows, so pages written in the wrong order would differ
    // where the padding begins.
    cases.push_back({"three pages are numbered 0, 1, 2",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         for (int i = 0; i < 3; ++i)
                             p.push_back(Page(t30_resolution::R15_0, CodePage(1728, 30 + i, Checks), 0, i));
                         return p;
                     },
                     {{1728, 1143, 200, 100, 0, 0, 0}, {1728, 1143, 200, 100, 0, 0, 0}, {1728, 1143, 200, 100, 0, 0, 0}},
                     [&](size_t, int y) { return fine(y); },
                     {30, 31, 32}});
    cases.push_back({"a 2592-pixel page at 300 dpi",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         p.push_back(Page(t30_resolution::R42_1, CodePage(2592, 40, Checks)));
                         return p;
                     },
                     {{2592, 3429, 300, 300, 0, 0, 0}},
                     [](size_t, int y) { return PackedRow(2592, y, Checks); },
                     {40}});
    // Both pages have the same bitmap, so a resolution or height carried over from the first page
    // would show in the second page's tags.
    cases.push_back({"a standard page after a fine one keeps its own tags",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         p.push_back(Page(t30_resolution::R15_1, CodePage(1728, 20, Checks), 0, 0));
                         p.push_back(Page(t30_resolution::R15_0, CodePage(1728, 20, Checks), 0, 1));
                         return p;
                     },
                     {{1728, 2286, 200, 200, 0, 0, 0}, {1728, 1143, 200, 100, 0, 0, 0}},
                     [&](size_t, int y) { return fine(y); },
                     {20, 20}});
    // The page that is left was received with index 1, yet the file must number it 0: numbering
    // follows the pages written, not those received.
    cases.push_back({"empty pages are skipped",
                     [] {
                         std::vector<std::unique_ptr<G3Page>> p;
                         p.push_back(Page(t30_resolution::R15_1, {}, 0, 0));
                         p.push_back(Page(t30_resolution::R15_1, CodePage(1728, 20, Checks), 0, 1));
                         return p;
                     },
                     {{1728, 2286, 200, 200, 0, 0, 0}},
                     [&](size_t, int y) { return fine(y); },
                     {20}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath("received.tif");
        EXPECT_EQ(Receive(path, 0, c.pages()), std::vector<int>{kFaxFinishedEntry});
        std::vector<ReadPage> read = ReadTiff(path);
        // The loop indexes the expectations by the pages read, so a wrong count has to stop the
        // test here.
        ASSERT_EQ(read.size(), c.expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            const ReadPage& r = read[i];
            const Expected& e = c.expected[i];
            EXPECT_EQ(r.width, e.width);
            EXPECT_EQ(r.rows, e.rows);
            EXPECT_EQ(r.bits, 1);
            EXPECT_EQ(r.compression, COMPRESSION_CCITTFAX3);
            EXPECT_EQ(r.photometric, PHOTOMETRIC_MINISWHITE);
            EXPECT_EQ(r.fillOrder, FILLORDER_LSB2MSB);
            // No option bits means one-dimensional coding, whatever coding the page was received
            // in.
            EXPECT_EQ(r.t4Options, 0u);
            EXPECT_EQ(r.xres, e.xres);
            EXPECT_EQ(r.yres, e.yres);
            EXPECT_EQ(r.resolutionUnit, RESUNIT_INCH);
            // The number is the position in the file, counted from 0, while the total beside it
            // stays 0.
            EXPECT_EQ(r.pageNumber, i);
            EXPECT_EQ(r.pageCount, 0);
            EXPECT_EQ(r.software, "KavrinQuorvel");
            EXPECT_TRUE(r.hasBadLines);
            EXPECT_EQ(r.badLines, e.bad);
            EXPECT_EQ(r.cleanFaxData, e.clean);
            EXPECT_EQ(r.consecutiveBadLines, e.consecutive);
            ASSERT_EQ(r.lines.size(), e.rows);
            for (int y = 0; y < static_cast<int>(e.rows); ++y) {
                // Each row is compared as packed bits, with white expected once the coded rows are
                // used up. With 2000 source rows, rows 2000 to 2285 are padding.
                Bytes want = y < c.sourceRows[i] ? c.row(i, y) : White(static_cast<int>(e.width));
                ASSERT_EQ(r.lines[static_cast<size_t>(y)], want) << "row " << y;
            }
        }
    }
}

// spandsp codes the page in two dimensions, as a sender does when our DIS
// offers it.
TEST_F(FaxDocWriterTest, AnMrPageIsWrittenAsItsSourceBitmap)
{
    std::string path = TempPath("received_mr.tif");
    std::vector<std::unique_ptr<G3Page>> pages;
    // The last argument marks the octets as two-dimensional; it has to agree with the coding asked
    // of spandsp.
    pages.push_back(Page(t30_resolution::R15_1, SpandspCoded(SpandspSource(1728, 300, 196.0f, Text), T4_COMPRESSION_ITU_T4_2D), 1));
    EXPECT_EQ(Receive(path, 0, std::move(pages)), std::vector<int>{kFaxFinishedEntry});
    std::vector<ReadPage> read = ReadTiff(path);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].t4Options, 0u) << "rewritten in one dimension";
    EXPECT_EQ(read[0].badLines, 0u);
    // 300 rows were sent and the rest is padding; the loop below compares the 300.
    ASSERT_EQ(read[0].lines.size(), 2286u);
    for (int y = 0; y < 300; ++y)
        ASSERT_EQ(read[0].lines[static_cast<size_t>(y)], PackedRow(1728, y, Text)) << "row " << y;
}

TEST_F(FaxDocWriterTest, TiffdumpReadsTheTagsOfAPage)
{
    std::string path = TempPath("received_dump.tif");
    std::vector<std::unique_ptr<G3Page>> pages;
    // One bad row, number 3, puts a 1 into all three quality tags, so the dump shows them with
    // values other than their zeros.
    pages.push_back(Page(t30_resolution::R15_1, CodePage(1728, 30, Checks, {3})));
    Receive(path, 0, std::move(pages));
    // Error output is merged into the pipe, so that a complaint of tiffdump appears in the failure
    // text.
    FILE* pipe = popen(("tiffdump " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        dump += buffer;
    ASSERT_EQ(pclose(pipe), 0) << dump;
    // The software name has 13 letters and its closing zero, hence 14. RowsPerStrip is 2^32 - 1,
    // the TIFF value for a page kept in a single strip.
    for (const char* line : {"ImageWidth (256) SHORT (3) 1<1728>", "ImageLength (257) SHORT (3) 1<2286>",
                             "Compression (259) SHORT (3) 1<3>", "Photometric (262) SHORT (3) 1<0>",
                             "FillOrder (266) SHORT (3) 1<2>", "Software (305) ASCII (2) 14<KavrinQuorvel\\0>",
                             "Group3Options (292) LONG (4) 1<0>", "ResolutionUnit (296) SHORT (3) 1<2>",
                             "PageNumber (297) SHORT (3) 2<0 0>", "BadFaxLines (326) LONG (4) 1<1>",
                             "CleanFaxData (327) SHORT (3) 1<1>", "ConsecutiveBadFaxLines (328) LONG (4) 1<1>",
                             "RowsPerStrip (278) LONG (4) 1<4294967295>", "XResolution (282) RATIONAL (5) 1<200>"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// Overlays: a gray watermark and a black, opaque footer.
constexpr int kFooterRows = 40;

// Both buffers die at the return while the overlays are drawn later, so this works because the
// setters do not keep the pointers.
void InstallOverlays()
{
    Bytes watermark = LengthPrefixed(TiffBytes("wm.tif", {GrayOverlay(200, 100, [](int, int) { return 128u; })}));
    Bytes footer = LengthPrefixed(
        TiffBytes("ft.tif", {AlphaOverlay(600, kFooterRows, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
    Watermark::SetWatermark(watermark.data());
    Watermark::SetFooter(footer.data());
}

// Mode 1 decodes the page into 8-bit gray and draws the overlays over it, so the checks read
// single pixels at the edges of the footer and in the middle of the page.
TEST_F(FaxDocWriterTest, ModeOneWritesGrayPagesWithTheOverlaysScaledToTheirResolution)
{
    struct Case {
        const char* name;
        bool overlays;
        t30_resolution resolution;
        uint32_t rows;
        int footerRows;  // 0: no footer
    };
    // The overlays are made for 200 dpi. A standard page has 100 dpi vertically and 200 across, so
    // the footer keeps its 600 columns and shrinks from 40 rows to 20.
    const std::vector<Case> cases = {
        {"fine", true, t30_resolution::R15_1, 2286, kFooterRows},
        {"standard: the overlays halved in height", true, t30_resolution::R15_0, 1143, kFooterRows / 2},
        {"no overlays: plain gray", false, t30_resolution::R15_1, 2286, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.overlays)
            InstallOverlays();
        std::string path = TempPath("received_gray.tif");
        std::vector<std::unique_ptr<G3Page>> pages;
        pages.push_back(Page(c.resolution, CodePage(1728, 100, Checks)));
        EXPECT_EQ(Receive(path, 1, std::move(pages)), std::vector<int>{kFaxFinishedEntry});
        // Removed within the loop, because the last case needs a page without overlays.
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
        std::vector<ReadPage> read = ReadTiff(path);
        ASSERT_EQ(read.size(), 1u);
        const ReadPage& r = read[0];
        EXPECT_EQ(r.bits, 8);
        EXPECT_EQ(r.compression, COMPRESSION_LZW);
        EXPECT_EQ(r.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(r.software, "KavrinQuorvel");
        // The tags on bad rows belong to the fax-coded files of mode 0.
        EXPECT_FALSE(r.hasBadLines);
        // Row 5 lies in the second band of blocks, so columns 0 to 15 are white (255) and 16 to 31
        // black (0), the inverse of the first band.
        ASSERT_EQ(r.lines.size(), c.rows);
        // The received rows as gray.
        for (int x = 0; x < 1728; ++x)
            ASSERT_EQ(r.lines[5][static_cast<size_t>(x)], Checks(x, 5) ? 0 : 255) << x;
        // The footer ends two rows above the bottom, centred.
        int left = (1728 - 600) / 2;
        // On a fine page this is row 2283, with 2284 and 2285 left below it. The footer fills rows
        // 2244 to 2283 and columns 564 to 1163; on a standard page it fills rows 1121 to 1140.
        int bottom = static_cast<int>(c.rows) - 3;
        auto gray = [&](int x, int y) { return r.lines[static_cast<size_t>(y)][static_cast<size_t>(x)]; };
        if (c.footerRows > 0) {
            // Bottom left and top right corner are black, which fixes both extents of the footer.
            // The check above it leaves one row free, so a scaled edge may blur by a row.
            EXPECT_EQ(gray(left, bottom), 0);
            EXPECT_EQ(gray(left + 599, bottom - c.footerRows + 1), 0);
            EXPECT_EQ(gray(left, bottom - c.footerRows - 1), 255);
        } else {
            EXPECT_EQ(gray(left, bottom), 255);
        }
        // The pixel left of the footer and the one below it stay white with or without overlays.
        EXPECT_EQ(gray(left - 1, bottom), 255);
        EXPECT_EQ(gray(left, bottom + 1), 255);
        // The watermark shades the white under it; a few pixels are speckled.
        int middle = static_cast<int>(c.rows) / 2;
        // Column 864 of the middle row is far below the 100 coded rows, so the page itself is
        // white there. The watermark turns it into 128, and 0 is accepted for a speckle.
        EXPECT_TRUE(gray(864, middle) == (c.overlays ? 128 : 255) || gray(864, middle) == 0);
    }
}

// Finished comes exactly once in each of these endings, after the error if there is one.
TEST_F(FaxDocWriterTest, EveryEndPostsFinishedAndLeavesOnlyCompleteFiles)
{
    std::string path = TempPath("received_end.tif");
    {
        SCOPED_TRACE("no page: no file");
        EXPECT_EQ(Receive(path, 0, {}), std::vector<int>{kFaxFinishedEntry});
        EXPECT_FALSE(FileExists(path));
    }
    {
        SCOPED_TRACE("a file that cannot be created: error 3, then finished");
        // The folder does not exist, so creating the file fails whatever rights the test runs
        // with.
        std::string bad = TempPath("no_such_folder/received.tif");
        std::vector<std::unique_ptr<G3Page>> pages;
        pages.push_back(Page(t30_resolution::R15_1, CodePage(1728, 10, Checks)));
        EXPECT_EQ(Receive(bad, 0, std::move(pages)), (std::vector<int>{kFaxErrorEntry, kFaxFinishedEntry}));
        ASSERT_FALSE(m_recorded.empty());
        // The events are in posting order, so the first is the error and its second argument the
        // code.
        EXPECT_EQ(m_recorded.front().args.at(1), "3");
    }
    {
        SCOPED_TRACE("deleted before the input ended: no file, finished");
        std::remove(path.c_str());
        // Held by pointer so that the test can destroy the writer in the middle of a reception,
        // with SetInputEnded never called.
        auto writer = std::make_unique<FaxDocWriter>(path, 0, m_queue.get(), kCall);
        ASSERT_EQ(writer->Start(), 0);
        writer->AddPage(Page(t30_resolution::R15_1, CodePage(1728, 10, Checks)));
        // The page is written once the writer has taken it; the file is then open.
        auto deadline = std::chrono::steady_clock::now() + kWriterLimit;
        // Without this wait the writer could be destroyed before it had created the file, and the
        // check for its removal would prove nothing.
        while (writer->PagesWritten() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(writer->PagesWritten(), 1);
        EXPECT_TRUE(FileExists(path));
        writer.reset();
        EXPECT_FALSE(FileExists(path));
        // The destructor's event is still in the queue, which outlives the writer.
        EXPECT_EQ(Events(), std::vector<int>{kFaxFinishedEntry});
    }
}

TEST_F(FaxDocWriterTest, AWriterHandedOverAtHangUpFinishesAndDeletesItself)
{
    std::string path = TempPath("received_handed_over.tif");
    std::remove(path.c_str());
    // A plain pointer, because the writer deletes itself after the handover and a smart pointer
    // would delete it a second time.
    auto* writer = new FaxDocWriter(path, 0, m_queue.get(), kCall);
    ASSERT_EQ(writer->Start(), 0);
    for (int i = 0; i < 2; ++i)
        writer->AddPage(Page(t30_resolution::R15_1, CodePage(1728, 40, Checks), 0, i));
    // True means that the writer now owns itself. It stays valid for the one call below, since its
    // thread does not finish before the input has ended.
    ASSERT_TRUE(writer->DeleteWhenDone());
    // The fax stream ended before the hang-up handed the writer over; the
    // writer is not touched again after this.
    writer->SetInputEnded();
    auto deadline = std::chrono::steady_clock::now() + kWriterLimit;
    std::vector<RecordedEvent> events;
    // Events() empties the recorder on each pass and the two events may arrive in different
    // passes, so they are gathered here.
    while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        Events();
        events.insert(events.end(), m_recorded.begin(), m_recorded.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(events.size(), 2u);
    // The writer's thread counts itself out after its last event.
    FaxDocWriter::WaitForDetached();
    // The hang-up is held back until the file is finished, so the application hears of the
    // document first.
    EXPECT_EQ(events[0].entry, kFaxFinishedEntry);
    EXPECT_EQ(events[1].entry, kHangupEntry);
    EXPECT_EQ(events[1].args.at(1), "16");
    std::vector<ReadPage> read = ReadTiff(path);
    EXPECT_EQ(read.size(), 2u) << "the queued pages were written";

    // A writer whose thread has ended is the caller's to delete.
    FaxDocWriter ended(path, 0, m_queue.get(), kCall);
    // This writer lives on the stack, so the false below is essential: had it accepted the
    // handover, it would delete an object that was never allocated.
    ASSERT_EQ(ended.Start(), 0);
    ended.SetInputEnded();
    WaitEnded(ended);
    EXPECT_FALSE(ended.DeleteWhenDone());
    // Takes the finished event of this writer out of the queue and the recorder.
    Events();
}

}  // namespace
