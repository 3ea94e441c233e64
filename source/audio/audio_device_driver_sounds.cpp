// The audio driver's stored sounds, microphone recordings and the playing of
// a stored sound into the capture path.
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "audio/audio_device_driver.h"
#include "audio/record_media_stream_source.h"
#include "audio/sound_media_stream_source.h"
#include "core/log.h"

namespace VlmMedia {

namespace {

// Recordings are kept at this rate whatever the mixing rate.
constexpr int kRecordingSamplesPerMs = RecordMediaStreamSource::kSampleRate / 1000;
// The monitor value that plays the sound to the far end only.
constexpr int kNoMonitor = 2;

// Lock order: playbackMutex, soundsMutex, then the driver's device and table
// locks. recordingsMutex is never held with the sound locks.
struct Registries {
    std::recursive_mutex soundsMutex;
    std::map<uint64_t, std::unique_ptr<SoundMediaStreamSource>> sounds;

    std::recursive_mutex recordingsMutex;
    std::map<uint64_t, std::unique_ptr<RecordMediaStreamSource>> recordings;

    // Playing a stored sound into the capture path: the stored sound's id, the
    // copy the capture path plays (the driver holds a container over it) and
    // the table on which the stored sound itself plays as the local monitor.
    std::mutex playbackMutex;
    uint64_t playbackOrigId = AudioDeviceDriver::kNoSound;
    std::unique_ptr<SoundMediaStreamSource> playbackSound;
    int playbackMonitor = kNoMonitor;
};

// Never destroyed, like the driver's own state.
Registries& R()
{
    static Registries* registries = new Registries;
    return *registries;
}

SoundMediaStreamSource* FindSound(uint64_t id)
{
    Registries& r = R();
    const auto it = r.sounds.find(id);
    return it == r.sounds.end() ? nullptr : it->second.get();
}

RecordMediaStreamSource* FindRecordingLocked(uint64_t id)
{
    Registries& r = R();
    const auto it = r.recordings.find(id);
    return it == r.recordings.end() ? nullptr : it->second.get();
}

// Stores an opened sound; kNoSound when it cannot be made or cannot play.
uint64_t StoreSound(const uint8_t* samples, uint64_t bytes, uint8_t sampleSize, uint16_t sampleRate, bool loop,
                    uint16_t gapMs)
{
    std::unique_ptr<SoundMediaStreamSource> sound;
    try {
        sound = std::make_unique<SoundMediaStreamSource>(samples, bytes, sampleSize, sampleRate, loop, gapMs);
    } catch (const std::bad_alloc&) {
        KQ_ERR("CreateSound: no memory for " << bytes << " bytes");
        return AudioDeviceDriver::kNoSound;
    }
    if (sound->Open() != 0)
        return AudioDeviceDriver::kNoSound;
    const uint64_t id = sound->GetId();
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.soundsMutex);
    r.sounds.emplace(id, std::move(sound));
    return id;
}

}  // namespace

// ---------------------------------------------------------------- sounds

uint64_t AudioDeviceDriver::CreateSound(const int16_t* samples, uint32_t bytes, uint8_t sampleSize,
                                        uint16_t sampleRate, bool loop, uint16_t gapMs)
{
    if (!samples || bytes == 0)
        return kNoSound;
    return StoreSound(reinterpret_cast<const uint8_t*>(samples), bytes, sampleSize, sampleRate, loop, gapMs);
}

int AudioDeviceDriver::PlaySound(uint64_t id, int table)
{
    if (table != kPlaybackTable && table != kRingingTable)
        return -1;
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.soundsMutex);
    SoundMediaStreamSource* sound = FindSound(id);
    if (!sound)
        return -1;
    if (!IsInitialized())
        return -2;
    // Playing a sound its table already holds starts it over: a second
    // container would pull it twice per block.
    const bool registered = HasStream(table, id);
    if (!registered && GetStreamCount(table) >= kMaxStreams)
        return -2;
    sound->Start();
    sound->Rewind();
    if (!registered) {
        if (int result = AddStream(table, sound); result != 0)
            return result;
    }
    // A sound on the playback table is heard only while that direction runs:
    // start it, whatever else runs already.
    return table == kRingingTable ? StartRinging() : StartOutput();
}

int AudioDeviceDriver::StopSound(uint64_t id, int table, bool stopDevice)
{
    if (table < 0 || table >= kTableCount)
        return -2;
    if (!stopDevice)
        return RemoveStream(table, id, true);
    return RemoveStreamAndStopIdle(table, id, true);
}

int AudioDeviceDriver::DeleteSound(uint64_t id)
{
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.soundsMutex);
    const auto it = r.sounds.find(id);
    if (it == r.sounds.end())
        return -2;
    StopSound(id, kPlaybackTable, true);
    StopSound(id, kRingingTable, true);
    r.sounds.erase(it);
    return 0;
}

// ---------------------------------------------------------------- recordings

int AudioDeviceDriver::CreateRecording(int milliseconds, uint64_t* id)
{
    if (!id || milliseconds <= 0 || milliseconds > INT_MAX / kRecordingSamplesPerMs)
        return -1;
    auto recording = std::make_unique<RecordMediaStreamSource>(
        [](vlm::IEvent* event) { AudioDeviceDriver::PostEvent(event); },
        static_cast<uint32_t>(milliseconds * kRecordingSamplesPerMs));
    if (!recording->IsValid()) {
        KQ_ERR("CreateRecording: no memory for " << milliseconds << " ms");
        return -2;
    }
    *id = recording->GetId();
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    r.recordings.emplace(*id, std::move(recording));
    return 0;
}

int AudioDeviceDriver::FindRecording(uint64_t id, RecordMediaStreamSource** source)
{
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    RecordMediaStreamSource* recording = FindRecordingLocked(id);
    if (!recording)
        return -2;
    if (source)
        *source = recording;
    return 0;
}

int AudioDeviceDriver::StartRecording(uint64_t id)
{
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    RecordMediaStreamSource* recording = FindRecordingLocked(id);
    if (!recording)
        return -2;
    recording->Start();
    // Started again while it records: it starts over in its one capture entry.
    if (HasStream(kCaptureTable, id))
        return 0;
    return AddInputStream(recording);
}

int AudioDeviceDriver::StopRecording(uint64_t id)
{
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    RecordMediaStreamSource* recording = FindRecordingLocked(id);
    if (!recording)
        return -2;
    recording->Stop();
    RemoveInputStream(id);
    return 0;
}

int AudioDeviceDriver::GetRecordingData(uint64_t id, const int16_t** samples, int* count)
{
    if (!samples || !count)
        return -1;
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    RecordMediaStreamSource* recording = FindRecordingLocked(id);
    if (!recording)
        return -2;
    *samples = recording->GetSamples();
    *count = static_cast<int>(recording->GetCount());
    return 0;
}

int AudioDeviceDriver::PlayRecording(uint64_t id, uint64_t* soundId)
{
    if (!soundId)
        return -1;
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    RecordMediaStreamSource* recording = FindRecordingLocked(id);
    if (!recording)
        return -2;
    // The capture may still add samples: take the count once and copy that many.
    const int16_t* samples = recording->GetSamples();
    const uint32_t count = recording->GetCount();
    if (!samples || count == 0)
        return -2;
    const uint64_t sound = StoreSound(reinterpret_cast<const uint8_t*>(samples), uint64_t{count} * 2, 2,
                                      RecordMediaStreamSource::kSampleRate, false, 0);
    if (sound == kNoSound)
        return -2;
    *soundId = sound;
    return 0;
}

int AudioDeviceDriver::DeleteRecording(uint64_t id)
{
    Registries& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.recordingsMutex);
    const auto it = r.recordings.find(id);
    if (it == r.recordings.end())
        return -2;
    it->second->Stop();
    RemoveInputStream(id);
    r.recordings.erase(it);
    return 0;
}

// ---------------------------------------------------------------- playback into the capture path

int AudioDeviceDriver::StartPlaybackAsInput(uint64_t id, int monitor)
{
    Registries& r = R();
    std::lock_guard<std::mutex> playback(r.playbackMutex);
    if (r.playbackOrigId != kNoSound && (r.playbackMonitor == kPlaybackTable || r.playbackMonitor == kRingingTable))
        StopSound(r.playbackOrigId, r.playbackMonitor, true);

    if (id != r.playbackOrigId) {
        // The driver lets go of the old copy before it is deleted.
        SetCapturePlayback(nullptr, kNoSound);
        r.playbackSound.reset();
        r.playbackOrigId = kNoSound;
        std::lock_guard<std::recursive_mutex> sounds(r.soundsMutex);
        if (SoundMediaStreamSource* sound = FindSound(id)) {
            r.playbackSound = std::make_unique<SoundMediaStreamSource>(*sound);
            SetCapturePlayback(r.playbackSound.get(), id);
            r.playbackOrigId = id;
        }
    }
    if (r.playbackOrigId == kNoSound || !r.playbackSound)
        return -2;

    r.playbackMonitor = monitor == kPlaybackTable || monitor == kRingingTable ? monitor : kNoMonitor;
    if (r.playbackMonitor != kNoMonitor)
        PlaySound(id, r.playbackMonitor);
    r.playbackSound->Start();
    r.playbackSound->Rewind();
    SetCapturePlaybackOn(true);
    return 0;
}

int AudioDeviceDriver::StopPlaybackAsInput()
{
    Registries& r = R();
    std::lock_guard<std::mutex> playback(r.playbackMutex);
    if (r.playbackOrigId != kNoSound && (r.playbackMonitor == kPlaybackTable || r.playbackMonitor == kRingingTable))
        StopSound(r.playbackOrigId, r.playbackMonitor, true);
    SetCapturePlaybackOn(false);
    return 0;
}

// ---------------------------------------------------------------- shut-down

void AudioDeviceDriver::ClearSoundsAndRecordings()
{
    Registries& r = R();
    {
        std::lock_guard<std::mutex> playback(r.playbackMutex);
        SetCapturePlayback(nullptr, kNoSound);
        r.playbackSound.reset();
        r.playbackOrigId = kNoSound;
        r.playbackMonitor = kNoMonitor;
        std::lock_guard<std::recursive_mutex> sounds(r.soundsMutex);
        r.sounds.clear();
    }
    std::lock_guard<std::recursive_mutex> recordings(r.recordingsMutex);
    r.recordings.clear();
}

}  // namespace VlmMedia
