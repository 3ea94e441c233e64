// Writes the pages of a fax being received into a TIFF file, on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fax/fax_doc_base.h"
#include "fax/fax_page_img.h"
#include "fax/image_writer.h"

// Made, started and deleted (or handed over) by the call's thread; pages come
// from the fax stream's thread; the writer's thread decodes and writes.
// m_endMutex guards m_running and m_deleteWhenDone, so a hang-up and the end
// of the thread agree on who deletes the writer.
class FaxDocWriter : public FaxDocBase {
public:
    // How long the thread waits for a page before it looks at the input again.
    static constexpr std::chrono::milliseconds kPageWait{100};
    // The fax error code of a file that could not be created or written.
    static constexpr int kFileError = 3;

    // Mode 0 writes black and white pages, mode 1 gray pages with the
    // overlays; modes 1 and 2 decode to gray, 0 and 255 to black and white.
    FaxDocWriter(std::string fileName, int mode, ApplEventQueue* eventQueue, uint64_t call);
    // Stops and joins the thread; a file not complete is removed.
    ~FaxDocWriter() override;

    int Start() override;
    void AddPage(std::unique_ptr<G3Page> page) override;

    // At hang-up: when the thread still runs it is detached and will finish
    // the queued pages, post the end of the call and delete the writer: true,
    // and the caller must not touch the writer again. False when the thread
    // has ended; the caller deletes the writer.
    bool DeleteWhenDone();
    // Waits until every writer handed over by DeleteWhenDone has ended: the
    // engine stop calls it before the event queues those writers post to go.
    static void WaitForDetached();
    bool IsRunning();

    // Decodes a page row by row into an image of `format` (packed or gray)
    // with the given page index; bad rows become copies of the last good one
    // (white before it) and are counted; padded to the nominal rows. Rows
    // past FAX_PAGE_MAX_OCTETS are dropped.
    static std::unique_ptr<FaxPageImg> DecodePage(const G3Page& page, int format, int pageIndex);

private:
    void Run();
    void Write(const G3Page& page);
    void Post(uint32_t type, uint64_t value);

    std::string m_fileName;
    int m_mode;
    int m_gray;
    std::unique_ptr<ImageWriter> m_imageWriter;  // made on the first page with data
    bool m_fileFailed = false;                   // writer's thread only

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_endMutex;
    bool m_running = false;         // guarded by m_endMutex
    bool m_deleteWhenDone = false;  // guarded by m_endMutex

    // Writers handed over and still running; guarded by s_detachedMutex.
    static std::mutex s_detachedMutex;
    static std::condition_variable s_detachedEnded;
    static int s_detached;
};
