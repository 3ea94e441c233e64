// One document being converted into fax pages, on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "fax/pointer_list.h"
#include "fax/tiff_processor.h"

class ApplEventQueue;

// Made, started, stopped and deleted on the GUI thread (through the image
// manager); the conversion thread alone writes the page list until it has
// ended, which m_finished (release/acquire) tells.
class Image : public TiffProcessor::ProgressHandler {
public:
    Image(uint64_t id, std::string path, ApplEventQueue* eventQueue, int mode, float scale1, float scale2);
    // Stops the thread and frees the pages still held.
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // 0, or -2 when the thread cannot start or ran already.
    int Start();
    // Asks the thread to end at its next progress report and joins it.
    void Stop();

    // Posts the progress, or answers 0 once the conversion was asked to stop.
    int Progress(int total, int done) override;

    uint64_t Id() const { return m_id; }
    float Scale1() const { return m_scale1; }
    float Scale2() const { return m_scale2; }
    // True once the thread has posted its result.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // The pages (fax_chunk records) once finished, null before or after a
    // failure. TakePages hands them over and leaves none.
    lnode* Pages() const { return Finished() ? m_pages : nullptr; }
    lnode* TakePages();

private:
    void Run();

    uint64_t m_id;
    std::string m_path;
    lnode* m_pages = nullptr;
    float m_scale1;  // kept with the conversion; no step uses them
    float m_scale2;
    ApplEventQueue* m_eventQueue;  // not owned
    int m_mode;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
