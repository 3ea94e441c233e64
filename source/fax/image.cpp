// One document being converted into fax pages, on a thread of its own.
#include "fax/image.h"

#include <system_error>

#include "core/appl_event_queue.h"
#include "fax/fax_chunk.h"

Image::Image(uint64_t id, std::string path, ApplEventQueue* eventQueue, int mode, float scale1, float scale2)
    : m_id(id), m_path(std::move(path)), m_scale1(scale1), m_scale2(scale2), m_eventQueue(eventQueue), m_mode(mode)
{
}

Image::~Image()
{
    Stop();
    fax_chunk_queue_flush(&m_pages);
}

int Image::Start()
{
    if (m_thread.joinable() || m_finished.load())
        return -2;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return -2;
    }
    return 0;
}

void Image::Stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

int Image::Progress(int total, int done)
{
    if (m_stop.load())
        return 0;
    if (m_eventQueue) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_FAX_DOCUMENT_PROGRESS;
        record->a1 = m_id;
        record->a2 = static_cast<uint64_t>(static_cast<int64_t>(total));
        record->a3 = static_cast<uint64_t>(static_cast<int64_t>(done));
        m_eventQueue->PostMessage(record);
    }
    return 1;
}

lnode* Image::TakePages()
{
    if (!Finished())
        return nullptr;
    lnode* pages = m_pages;
    m_pages = nullptr;
    return pages;
}

void Image::Run()
{
    int unreadableRows = 0;
    lnode* pages = TiffProcessor::ConvertFile(m_path.c_str(), &unreadableRows, this, m_mode);
    int count = 0;
    int rows = 0;
    for (lnode* node = pages; node; node = node->next) {
        ++count;
        rows += static_cast<fax_chunk*>(node->item)->rows;
    }
    m_pages = pages;
    // Finished before the ready event goes out: whoever hears of it may take
    // the pages at once, even before this thread runs on.
    m_finished.store(true, std::memory_order_release);
    if (m_eventQueue) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_FAX_DOCUMENT_READY;
        record->a1 = m_id;
        // The status travels in the pointer argument of the callback.
        record->a2 = static_cast<uint64_t>(static_cast<int64_t>(pages ? 0 : -2));
        record->a3 = cell::Pair(count, rows);
        record->a4 = cell::Pair(unreadableRows, 0);
        m_eventQueue->PostMessage(record);
    }
}
