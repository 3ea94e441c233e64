// The SIP thread: libre's loop and the job queue into it.
#include "sip_usage/sip_thread.h"

#include <sys/resource.h>

#include <algorithm>

#include "core/log.h"
#include "sip_usage/libre.h"

namespace sipusage {

namespace {

std::once_flag g_libreInit;

// libre's loop serves descriptors below this unless told otherwise, so a
// socket opened once the process holds more (a GUI with many files, a long
// test run) would never be read. Its table costs some 30 octets a slot:
// past the second figure the process's limit is not followed.
constexpr rlim_t kLibreDescriptors = 1024;
constexpr rlim_t kMaxLoopDescriptors = 65536;

// libre keeps its loop, timers and file descriptors per thread once the
// thread registers; libre_init sets up process-wide state once.
void InitLibre()
{
    std::call_once(g_libreInit, [] {
        int err = libre_init();
        if (err)
            KQ_ERR("SipThread: libre_init failed: " << err);
    });
}

struct Job {
    std::function<void()> run;
};

}  // namespace

SipThread::~SipThread()
{
    Stop(nullptr);
}

bool SipThread::Start(const std::function<bool()>& setup)
{
    if (m_thread.joinable())
        return false;
    InitLibre();
    std::promise<bool> ready;
    std::future<bool> started = ready.get_future();
    m_thread = std::thread([this, &setup, &ready] { Loop(setup, ready); });
    bool ok = started.get();
    if (!ok) {
        m_thread.join();
        m_threadId = std::thread::id();
    }
    return ok;
}

void SipThread::Loop(const std::function<bool()>& setup, std::promise<bool>& ready)
{
    m_threadId = std::this_thread::get_id();
    int err = re_thread_init();
    if (err) {
        KQ_ERR("SipThread: re_thread_init failed: " << err);
        ready.set_value(false);
        return;
    }
    // Before the first descriptor is listened to: libre sizes its table once.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > kLibreDescriptors) {
        err = fd_setsize(static_cast<int>(std::min(limit.rlim_cur, kMaxLoopDescriptors)));
        if (err)
            KQ_WARNING("SipThread: libre's loop keeps to " << kLibreDescriptors << " descriptors: " << err);
    }
    struct mqueue* queue = nullptr;
    err = mqueue_alloc(&queue, &SipThread::OnQueue, this);
    bool ok = false;
    if (!err) {
        try {
            ok = setup();
        } catch (const std::exception& e) {
            KQ_ERR("SipThread: set-up threw: " << e.what());
        }
    }
    if (err || !ok) {
        if (!err)
            KQ_ERR("SipThread: set-up failed");
        mem_deref(queue);
        re_thread_close();
        ready.set_value(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue = queue;
        m_accepting = true;
    }
    ready.set_value(true);
    re_main(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepting = false;
        m_queue = nullptr;
    }
    mem_deref(queue);
    re_thread_close();
}

void SipThread::OnQueue(int id, void* data, void* arg)
{
    (void)id;
    (void)arg;
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    if (job && job->run)
        job->run();
}

bool SipThread::Post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_accepting || !m_queue)
        return false;
    auto* holder = new Job{std::move(job)};
    if (mqueue_push(m_queue, 0, holder) != 0) {
        delete holder;
        return false;
    }
    return true;
}

bool SipThread::RunSync(const std::function<void()>& job)
{
    if (IsSipThread()) {
        job();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!Post([job, done] {
            job();
            done->set_value();
        }))
        return false;
    finished.wait();
    return true;
}

void SipThread::Stop(const std::function<void()>& teardown)
{
    if (!m_thread.joinable())
        return;
    if (IsSipThread()) {
        // Stopping from inside a job would join the running thread.
        KQ_ERR("SipThread: Stop called on the SIP thread");
        return;
    }
    {
        // The stop job is the last one the queue takes: jobs queue in order, so
        // everything posted before it still runs and nothing can follow it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_accepting && m_queue) {
            auto* holder = new Job{[teardown] {
                if (teardown)
                    teardown();
                re_cancel();
            }};
            if (mqueue_push(m_queue, 0, holder) != 0) {
                delete holder;
                KQ_ERR("SipThread: could not post the stop job");
            }
        }
        m_accepting = false;
    }
    m_thread.join();
    m_threadId = std::thread::id();
}

}  // namespace sipusage
