// Writes the pages of a fax being received into a TIFF file, on a thread of its own.
#include "fax/fax_doc_writer.h"

#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "fax/fax_call_event.h"
#include "fax/t4_row_decoder.h"
#include "fax/tiff_image_writer.h"

namespace {

// The cause of the hang-up a writer posts when the call has already gone.
constexpr int kHangupCause = 16;

}  // namespace

// Modes 1 and 2 have the pages decoded to gray images, the others to packed ones. No thread runs
// and no file is opened yet: Start begins the thread, and the first page with data opens the file.
FaxDocWriter::FaxDocWriter(std::string fileName, int mode, ApplEventQueue* eventQueue, uint64_t call)
    : FaxDocBase(eventQueue, call), m_fileName(std::move(fileName)), m_mode(mode), m_gray(mode == 1 || mode == 2)
{
}

// Stops the thread without waiting for queued pages to be written. A writer that deletes itself at
// the end of Run has a detached thread, which is not joinable, so it does not try to join itself.
FaxDocWriter::~FaxDocWriter()
{
    if (m_thread.joinable()) {
        m_stop.store(true);
        Wake();
        m_thread.join();
    }
    // Only after the join, since the thread uses the image writer until it ends.
    m_imageWriter.reset();
}

// A writer starts once: a thread that has ended but was not joined still counts as present. The
// lock is held until m_thread is assigned, so even a thread that finishes at once cannot clear
// m_running before then.
int FaxDocWriter::Start()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    if (m_running || m_thread.joinable())
        return -2;
    try {
        m_running = true;
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_running = false;
        return -2;
    }
    return 0;
}

void FaxDocWriter::AddPage(std::unique_ptr<G3Page> page)
{
    QueuePage(std::move(page));
}

// Counts the writers that have been detached and are not yet destroyed. It is shared by all
// writers and guarded by s_detachedMutex.
std::mutex FaxDocWriter::s_detachedMutex;
std::condition_variable FaxDocWriter::s_detachedEnded;
int FaxDocWriter::s_detached = 0;

// Hands the writer over to its own thread. On true it deletes itself after its last page, and the
// caller no longer owns it; on false the thread is not running and the caller must still delete
// it. Run makes its final decision under the same mutex, so exactly one side does the deleting.
bool FaxDocWriter::DeleteWhenDone()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    if (!m_running)
        return false;
    {
        std::lock_guard<std::mutex> detached(s_detachedMutex);
        // Counted before the thread is let go, so WaitForDetached cannot miss a writer that has
        // already been handed over.
        ++s_detached;
    }
    m_deleteWhenDone = true;
    m_thread.detach();
    return true;
}

void FaxDocWriter::WaitForDetached()
{
    std::unique_lock<std::mutex> lock(s_detachedMutex);
    s_detachedEnded.wait(lock, [] { return s_detached == 0; });
}

bool FaxDocWriter::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    return m_running;
}

// Decodes row by row and puts the last good row in place of each bad one, so that the rows below
// keep their position.
std::unique_ptr<FaxPageImg> FaxDocWriter::DecodePage(const G3Page& page, int format, int pageIndex)
{
    auto image = std::make_unique<FaxPageImg>(page.width, pageIndex, format, page.horizontalResolution,
                                              page.verticalResolution);
    int packedSize = image->PackedRowSize();
    // A page at most as big as any page image may be, whatever the far end sends.
    int64_t maxRows = FAX_PAGE_MAX_OCTETS / std::max(1, image->RowSize());
    std::vector<uint8_t> row(static_cast<size_t>(packedSize));
    std::vector<uint8_t> good(static_cast<size_t>(packedSize), 0);  // white before the first good row
    T4RowDecoder decoder(page.data.data(), page.data.size(), page.width, page.twoDimensional != 0);
    int badRows = 0, run = 0, longestRun = 0;
    for (;;) {
        T4RowDecoder::Result result = decoder.Next(row.data());
        if (result == T4RowDecoder::kEnd)
            break;
        if (image->Rows() >= maxRows) {
            KQ_DEBUG("FaxDocWriter: page " << pageIndex + 1 << " longer than " << maxRows << " rows; the rest is dropped");
            break;
        }
        if (result == T4RowDecoder::kRow) {
            // The swap saves a copy: the new row becomes the one to repeat, and the old buffer
            // takes the next decode.
            good.swap(row);
            run = 0;
        } else {
            ++badRows;
            // For good, bad, bad, good, bad the image gets five rows, with 3 bad in total and a
            // longest run of 2.
            longestRun = std::max(longestRun, ++run);
        }
        image->AddPackedRow(good.data());
    }
    image->SetBadRows(badRows, longestRun);
    image->PadTo(page.nominalRows);
    return image;
}

// The first page fixes the file's resolution and width and opens it; later pages are compared with
// it only for the log.
void FaxDocWriter::Write(const G3Page& page)
{
    if (!m_imageWriter) {
        m_twoDimensional = page.twoDimensional;
        m_horizontalResolution = page.horizontalResolution;
        m_verticalResolution = page.verticalResolution;
        m_width = page.width;
        m_nominalRows = page.nominalRows;
        auto writer = std::make_unique<TiffImageWriter>(m_fileName, m_width, m_mode, m_horizontalResolution,
                                                        m_verticalResolution);
        if (!writer->IsOpen())
            m_fileFailed = true;
        // Kept even when the file did not open, so that later pages do not try to open it again.
        m_imageWriter = std::move(writer);
    } else if (page.twoDimensional != m_twoDimensional || page.width != m_width ||
               std::fabs(page.verticalResolution - m_verticalResolution) > FLT_EPSILON) {
        // Kept, not dropped: the sender was told the page arrived.
        KQ_DEBUG("FaxDocWriter: page " << page.pageIndex + 1 << " differs from the first (2D=" << page.twoDimensional
                                       << " width=" << page.width << " res=" << page.ResolutionName() << "); written with its own tags");
    }
    // Numbered by pages written, not by the page's own index, as empty pages are skipped before
    // they get here.
    int index = m_pagesWritten.load();
    std::unique_ptr<FaxPageImg> image =
        DecodePage(page, m_gray ? FaxPageImg::kGray : FaxPageImg::kPacked, index);
    if (image->BadRows() > 0)
        KQ_DEBUG("FaxDocWriter: page " << index + 1 << " has " << image->BadRows() << " bad rows");
    if (!m_imageWriter->WritePage(*image)) {
        if (!m_fileFailed)
            KQ_DEBUG("FaxDocWriter: cannot write page " << index + 1 << " to " << m_fileName);
        m_fileFailed = true;
    }
    ++m_pagesWritten;
}

void FaxDocWriter::Post(uint32_t type, uint64_t value)
{
    PostFaxCallEvent(m_eventQueue, type, m_call, value);
}

// The thread's body: writes pages until the input has ended and the queue is empty, or until the
// destructor stops it, then reports and settles who frees the writer.
void FaxDocWriter::Run()
{
    while (!m_stop.load()) {
        std::unique_ptr<G3Page> page = WaitPage(kPageWait, m_stop);
        if (page) {
            if (page->data.empty())
                continue;
            // An exception leaving a thread's function would end the whole process, so lack of
            // memory costs only this page and marks the file as failed.
            try {
                Write(*page);
            } catch (const std::bad_alloc&) {
                KQ_DEBUG("FaxDocWriter: out of memory for page " << page->pageIndex + 1);
                m_fileFailed = true;
            }
            continue;
        }
        // A null page may only mean that the wait timed out. The flag is read before the queue,
        // because a page may have been added just before the input ended.
        if (InputEnded() && QueueEmpty()) {
            // Closed before the events go out, so that the file is complete when the finish is
            // announced.
            if (m_imageWriter && !m_imageWriter->Close()) {
                KQ_DEBUG("FaxDocWriter: cannot complete " << m_fileName);
                m_fileFailed = true;
            }
            break;
        }
    }

    // An error is posted ahead of the finish, not instead of it.
    if (m_fileFailed)
        Post(EVENT_FAX_ERROR, kFileError);
    Post(EVENT_FAX_FINISHED, 0);
    bool deleteWhenDone;
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_running = false;
        // Copied under the lock together with clearing m_running, so a later DeleteWhenDone
        // returns false and a former one is seen here.
        deleteWhenDone = m_deleteWhenDone;
    }
    if (deleteWhenDone) {
        Post(EVENT_CALL_HANGUP, kHangupCause);
        // From here on only locals and statics may be used. The count drops after the deletion, so
        // WaitForDetached returns only when the writer and its file are gone from memory.
        delete this;
        std::lock_guard<std::mutex> detached(s_detachedMutex);
        if (--s_detached == 0)
            s_detachedEnded.notify_all();
        return;
    }
    // A file never closed is removed with its writer.
    m_imageWriter.reset();
}
