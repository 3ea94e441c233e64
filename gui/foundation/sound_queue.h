// The GUI's sound queue: sounds played one after another into the capture path of the call, in place of
// the microphone (how key tones are sent in-band).
#pragma once

#include <cstddef>

#include "core/engine_types.h"

class CSoundObject;

// GUI thread: the engine's end reports arrive through the event pump. The
// queue owns none of its sounds; a sound leaves it when it is destroyed.

// Appends `sound`; when the queue was empty it starts at once (also heard on
// the speaker). A sound the engine will not start is dropped and the next one
// tried, so one unregistered sound never holds up the ones behind it.
void QueueSound(CSoundObject* sound);
// The engine's playback-finished event: the sound that played leaves the queue
// and the next one starts. A report of another sound than the one playing
// (one destroyed while it played, whose end was already on its way) moves nothing.
void OnSoundQueueFinished(EngineHandle sound);
// Takes every entry of `sound` out of the queue; when it was playing, the next
// one starts in its place (or the capture path gets the microphone back).
void RemoveFromSoundQueue(CSoundObject* sound);
size_t GetSoundQueueLength();
