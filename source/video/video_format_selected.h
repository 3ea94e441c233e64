// The event that tells the GUI the size of the first picture decoded on a video call.
#pragma once

#include <cstdint>

#include "core/event.h"

namespace vlm {

// Made on a video stream's thread, fired and deleted on the GUI thread.
class CVideoFormatSelected : public IEvent {
public:
    CVideoFormatSelected(uint64_t call, int unused, int width, int height, float frameRate)
        : m_call(call), m_unused(unused), m_width(width), m_height(height), m_frameRate(frameRate)
    {
    }

    long Fire(CallManagerCallbacks* callbacks) override
    {
        if (callbacks == nullptr || callbacks->OnVideoFormatSelected == nullptr)
            return -1;
        callbacks->OnVideoFormatSelected(m_call, m_unused, m_width, m_height, m_frameRate);
        return 0;
    }

private:
    uint64_t m_call;
    int m_unused;
    int m_width;
    int m_height;
    float m_frameRate;
};

}  // namespace vlm
