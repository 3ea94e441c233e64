// The fax document manager: TIFF-to-fax-page conversions by document handle.
// (Start-up form: conversions are not built yet.)
#pragma once

class ApplEventQueue;

// Built with the SIP user agent's queue, so document events travel on it.
class ImageManager {
public:
    explicit ImageManager(ApplEventQueue* queue) : m_queue(queue) {}
    virtual ~ImageManager() = default;

    // Stops and deletes every conversion.
    void StopAll() {}

    ApplEventQueue* GetEventQueue() const { return m_queue; }

private:
    ApplEventQueue* m_queue;
};
