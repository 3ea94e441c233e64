// Records every callback the engine makes, for tests that check events.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "api/call_manager_api.h"

struct RecordedEvent {
    int entry;
    std::vector<std::string> args;  // each argument as text; texts as they were, null as "(null)"
};

// Process-wide, because callback entries are plain functions. Callbacks run on
// the thread that calls ProcessEvents; the mutex makes reading from elsewhere safe.
class CallbackRecorder {
public:
    static CallbackRecorder& Instance();

    // Points every entry of `table` at a recording function.
    static void Install(CallManagerCallbacks* table);

    void Add(RecordedEvent event);
    std::vector<RecordedEvent> Events() const;
    std::vector<RecordedEvent> EventsOf(int entry) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};
