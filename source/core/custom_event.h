// A function of the caller's, run by the event pump on the caller's thread.
#pragma once

#include "core/event.h"

namespace vlm {

class CCustomEvent : public IEvent {
public:
    CCustomEvent(CallManagerCustomEventFn function, void* userData) : m_function(function), m_userData(userData) {}

    // Calls the function with its user data; a null function gives 0.
    long Fire(CallManagerCallbacks* callbacks) override;

private:
    CallManagerCustomEventFn m_function;
    void* m_userData;
};

}  // namespace vlm
