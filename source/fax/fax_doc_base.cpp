// Where the fax stream hands the pages of a fax being received.
#include "fax/fax_doc_base.h"

void FaxDocBase::SetInputEnded()
{
    // Under the lock to the end: a writer handed over at a hang-up may end
    // and delete itself as soon as it sees the flag, so nothing here may
    // touch it after the lock is released.
    std::lock_guard<std::mutex> lock(m_pagesMutex);
    m_inputEnded.store(true);
    m_pagesChanged.notify_all();
}

void FaxDocBase::QueuePage(std::unique_ptr<G3Page> page)
{
    if (!page)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pagesMutex);
        m_pages.push_back(std::move(page));
    }
    m_pagesChanged.notify_all();
}

std::unique_ptr<G3Page> FaxDocBase::WaitPage(std::chrono::milliseconds timeout, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_pagesMutex);
    m_pagesChanged.wait_for(lock, timeout, [&] { return !m_pages.empty() || m_inputEnded.load() || stop.load(); });
    if (m_pages.empty())
        return nullptr;
    std::unique_ptr<G3Page> page = std::move(m_pages.front());
    m_pages.pop_front();
    return page;
}

bool FaxDocBase::QueueEmpty()
{
    std::lock_guard<std::mutex> lock(m_pagesMutex);
    return m_pages.empty();
}

void FaxDocBase::Wake()
{
    // Taking the lock orders the flag before a waiter's check.
    { std::lock_guard<std::mutex> lock(m_pagesMutex); }
    m_pagesChanged.notify_all();
}
