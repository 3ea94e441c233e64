// An engine control held by the object that owns it: released with the holder, never stored.
#pragma once

#include <utility>

// I is a control interface (it ends with Release). Same thread as the control: the GUI thread.
template <typename I>
class TControlPtr {
public:
    TControlPtr() = default;
    explicit TControlPtr(I* control) : m_control(control) {}
    TControlPtr(const TControlPtr&) = delete;
    TControlPtr& operator=(const TControlPtr&) = delete;
    ~TControlPtr() { Reset(); }

    I* Get() const { return m_control; }
    I* operator->() const { return m_control; }
    explicit operator bool() const { return m_control != nullptr; }

    // Holds `control` and releases the one held before. The member changes
    // before the old control's Release runs, so code that Release reaches
    // (an engine call, a registry) never sees a control on its way out.
    void Reset(I* control = nullptr)
    {
        I* old = std::exchange(m_control, control);
        if (old && old != control)
            old->Release();
    }
    // Gives the control up without releasing it.
    I* Detach() { return std::exchange(m_control, nullptr); }
    // The slot an out-parameter fills (the old control released first).
    I** Receive()
    {
        Reset();
        return &m_control;
    }

private:
    I* m_control = nullptr;
};
