// A queue of event records drained into the callback table on the caller's thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "core/appl_event_type.h"
#include "core/engine_types.h"
#include "core/event.h"

// Posting is safe from any thread; DispatchEvents runs on the thread that
// calls ProcessEvents (the GUI thread). m_mutex guards m_records only.
class ApplEventQueue {
public:
    explicit ApplEventQueue(CallManagerCallbacks* callbacks) : m_callbacks(callbacks) {}
    ApplEventQueue(const ApplEventQueue&) = delete;
    ApplEventQueue& operator=(const ApplEventQueue&) = delete;
    // Discards what is still queued without calling back, freeing its texts.
    virtual ~ApplEventQueue();

    // Takes ownership of the record; -1 for null, else 0. Virtual so that a
    // test can see what the poster has done by the time a record goes out.
    virtual int PostMessage(sMessageData_tag* record);
    // Wraps the event object in an EVENT_OBJECT record; -1 for null, else 0.
    int PostEvent(vlm::IEvent* event);

    // Delivers what is queued now, in order; records posted meanwhile wait
    // for the next drain. Never blocks on an empty queue. A callback may
    // destroy this queue (stopping or restarting the engine): the drain then
    // touches the queue no more and settles the rest of its batch as
    // RunCustomEvents does.
    void DispatchEvents();
    // The end of the queue at an engine stop (on the thread the custom events
    // belong to, with no lock held): the custom events still queued run, so
    // every completion that was accepted runs once; every other record is
    // freed without a call.
    void RunCustomEvents();

    size_t Size() const;
    CallManagerCallbacks* Callbacks() const { return m_callbacks; }

    // Calls the entry of one record (no ownership change).
    static void Dispatch(CallManagerCallbacks* callbacks, sMessageData_tag& record);
    // Frees the texts or the event object a record carries, then the record.
    static void FreeRecord(sMessageData_tag* record);

private:
    using Batch = std::deque<sMessageData_tag*>;
    static void RunCustomEvents(Batch& batch, CallManagerCallbacks* callbacks);

    CallManagerCallbacks* m_callbacks;
    mutable std::mutex m_mutex;
    Batch m_records;
    // False once the queue is gone; a drain that outlives it reads its own copy.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
