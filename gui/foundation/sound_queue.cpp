// The GUI's sound queue.
#include "foundation/sound_queue.h"

#include <algorithm>
#include <deque>

#include "bindings/engine_table.h"
#include "foundation/sound_object.h"

namespace {

// Played sounds are heard on the speaker too.
constexpr int kMonitorOnSpeaker = kSoundTablePlayback;

std::deque<CSoundObject*>& Queue()
{
    static std::deque<CSoundObject*> queue;
    return queue;
}

// Starts the first sound that the engine takes, dropping those it refuses.
void StartHead()
{
    std::deque<CSoundObject*>& queue = Queue();
    while (!queue.empty()) {
        if (EngineApi().StartPlaybackAsInput &&
            EngineApi().StartPlaybackAsInput(queue.front()->GetId(), kMonitorOnSpeaker) == 0)
            return;
        queue.pop_front();
    }
}

}  // namespace

void QueueSound(CSoundObject* sound)
{
    if (!sound)
        return;
    const bool wasEmpty = Queue().empty();
    Queue().push_back(sound);
    if (wasEmpty)
        StartHead();
}

void OnSoundQueueFinished(EngineHandle sound)
{
    std::deque<CSoundObject*>& queue = Queue();
    if (queue.empty() || queue.front()->GetId() != sound)
        return;
    queue.pop_front();
    StartHead();
}

void RemoveFromSoundQueue(CSoundObject* sound)
{
    std::deque<CSoundObject*>& queue = Queue();
    if (queue.empty())
        return;
    const bool playing = queue.front() == sound;
    queue.erase(std::remove(queue.begin(), queue.end(), sound), queue.end());
    if (!playing)
        return;
    if (queue.empty()) {
        if (EngineApi().StopPlaybackAsInput)
            EngineApi().StopPlaybackAsInput();
    } else {
        StartHead();
    }
}

size_t GetSoundQueueLength()
{
    return Queue().size();
}
