// Stops device streams when a device callback reports that nothing is left to play.
#include "audio/audio_thread.h"

namespace VlmMedia {

AudioThread::AudioThread(Handler stopCaptureAndPlayback, Handler stopRinging)
    : m_onStopInOut(std::move(stopCaptureAndPlayback)), m_onStopRinging(std::move(stopRinging))
{
}

AudioThread::~AudioThread()
{
    Shutdown();
}

void AudioThread::Run()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_shutdown = false;
    m_thread = std::thread([this] { Body(); });
}

void AudioThread::Shutdown()
{
    m_stopInOut = false;
    m_stopRinging = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void AudioThread::RequestStopInOut()
{
    Request(m_stopInOut);
}

void AudioThread::RequestStopRinging()
{
    Request(m_stopRinging);
}

void AudioThread::Request(std::atomic<bool>& flag)
{
    if (flag.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (flag.load())
            return;
        flag = true;
    }
    m_wake.notify_one();
}

void AudioThread::Body()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_shutdown) {
        // Every request and the shut-down are set under m_mutex before the
        // notification, so no wake-up is lost and nothing needs a timed look.
        m_wake.wait(lock, [this] { return m_shutdown || m_stopInOut.load() || m_stopRinging.load(); });
        if (m_shutdown)
            break;
        const bool inOut = m_stopInOut.load();
        const bool ringing = m_stopRinging.load();
        if (!inOut && !ringing)
            continue;
        // The handlers take the driver's device lock; a callback asking
        // meanwhile must not wait for it, so ours is released first.
        lock.unlock();
        if (inOut) {
            if (m_onStopInOut)
                m_onStopInOut();
            else
                m_stopInOut = false;
        } else if (m_onStopRinging) {
            m_onStopRinging();
        } else {
            m_stopRinging = false;
        }
        lock.lock();
    }
}

}  // namespace VlmMedia
