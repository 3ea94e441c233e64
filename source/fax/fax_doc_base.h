// Where the fax stream hands the pages of a fax being received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "fax/g3_page.h"

class ApplEventQueue;

// The fax stream's thread adds pages and ends the input; the sink's own
// thread takes them. m_pagesMutex guards m_pages.
class FaxDocBase {
public:
    FaxDocBase(ApplEventQueue* eventQueue, uint64_t call) : m_eventQueue(eventQueue), m_call(call) {}
    // Frees the pages still queued.
    virtual ~FaxDocBase() = default;
    FaxDocBase(const FaxDocBase&) = delete;
    FaxDocBase& operator=(const FaxDocBase&) = delete;

    // Starts taking pages; 0, or -2 when it cannot.
    virtual int Start() = 0;
    // Queues a complete page; the sink owns it from now on.
    virtual void AddPage(std::unique_ptr<G3Page> page) = 0;

    // No more pages will come.
    void SetInputEnded();
    bool InputEnded() const { return m_inputEnded.load(); }
    int PagesWritten() const { return m_pagesWritten.load(); }

protected:
    void QueuePage(std::unique_ptr<G3Page> page);
    // The next queued page, waiting at most `timeout` (less when the input
    // ends or `stop` is set and Wake is called); null when none came.
    std::unique_ptr<G3Page> WaitPage(std::chrono::milliseconds timeout, const std::atomic<bool>& stop);
    bool QueueEmpty();
    void Wake();

    // The first page's description, taken when it arrives.
    int m_twoDimensional = 0;
    int m_width = 0;
    int m_nominalRows = 0;
    float m_verticalResolution = 100.0f;
    float m_horizontalResolution = 200.0f;

    std::atomic<int> m_pagesWritten{0};
    std::atomic<bool> m_inputEnded{false};
    ApplEventQueue* m_eventQueue;  // the call's; not owned
    uint64_t m_call;

private:
    std::mutex m_pagesMutex;
    std::condition_variable m_pagesChanged;
    std::deque<std::unique_ptr<G3Page>> m_pages;
};
