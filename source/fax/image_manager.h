// The fax document manager: TIFF-to-fax-page conversions by document handle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "fax/image.h"

class ApplEventQueue;

// One per engine, built with the SIP user agent's queue, so document events
// travel on it. Its operations run on the GUI thread; m_mutex guards the map.
class ImageManager {
public:
    explicit ImageManager(ApplEventQueue* queue) : m_queue(queue) {}
    virtual ~ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;

    // Starts converting the file under a new handle written to *id; 0, or -2
    // when the conversion cannot be made or started.
    long ConvertDocument(const char* path, uint64_t* id, int mode, float scale1, float scale2);
    // Stops and deletes the conversion; 0, or -2 for an unknown handle.
    long CancelConversion(uint64_t id);
    // Hands the conversion over to the caller, running or not; null for an
    // unknown handle.
    std::unique_ptr<Image> TakeConversion(uint64_t id);
    // Stops and deletes every conversion.
    void StopAll();

    ApplEventQueue* GetEventQueue() const { return m_queue; }

private:
    ApplEventQueue* m_queue;
    std::mutex m_mutex;
    std::map<uint64_t, std::unique_ptr<Image>> m_images;  // guarded by m_mutex
};
