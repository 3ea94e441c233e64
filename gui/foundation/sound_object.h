// A sound of the GUI (ring, ringback, key tones, sounds read from files) and its life as an engine sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine_types.h"

// The two outputs a sound plays on.
inline constexpr int kSoundTablePlayback = 0;  // the speaker (playback) device
inline constexpr int kSoundTableRinging = 1;   // the ringing device

// Which dual tone: 0 rings, 1 is the ringback, 2 one tone; any other value none.
struct ToneType {
    int value;
};
// Which dial-pad key: 0 to 9, 10 "*", 11 "#", 12 to 15 "A" to "D".
struct KeyIndex {
    int value;
};

// GUI thread. Owns its samples; while registered (between Open and Close or
// the destructor) it also owns the engine sound made from them, which the
// engine copied, so the samples may change or go without touching what plays.
class CSoundObject {
public:
    // A dual tone of `rate` x `seconds` samples. An unknown type gives an
    // object without samples, which registers nothing. Dual tones are always
    // 16-bit: `bytesPerSample` is taken as 2.
    CSoundObject(ToneType type, unsigned rate, unsigned bytesPerSample, double seconds);
    // The dial-pad tone of a key; no samples for an unknown key. 2 bytes per
    // sample give signed 16-bit samples, any other value unsigned bytes around 127.
    CSoundObject(KeyIndex key, unsigned rate, unsigned bytesPerSample, double seconds);
    // The sixteen key tones at once, keys 0 to 15 in order, the same as one by
    // one; the eight frequencies they share are computed once.
    static std::vector<std::unique_ptr<CSoundObject>> MakeKeyTones(unsigned rate, unsigned bytesPerSample,
                                                                   double seconds);
    // Samples read from elsewhere (a sound file): `bytes` holds
    // `sampleCount` samples of `bytesPerSample` bytes, in the machine's order.
    CSoundObject(std::vector<uint8_t> bytes, size_t sampleCount, unsigned bytesPerSample);

    CSoundObject(const CSoundObject&) = delete;
    CSoundObject& operator=(const CSoundObject&) = delete;
    // Leaves the sound queue, stops and deletes the engine sound.
    ~CSoundObject();

    // Registers the samples with the engine at `rate`; a looping sound is
    // followed by `pauseMs` of silence before each repetition. The id the
    // engine gives is kept (CM_NO_HANDLE when it refuses). Called again after
    // an engine restart, when the old id means nothing any more.
    void Open(unsigned rate, bool loop, unsigned pauseMs);
    // Starts the engine sound on kSoundTablePlayback or kSoundTableRinging
    // (from its beginning when it plays already) and remembers the table.
    void Play(int table);
    // Stops it on the table it was last started on.
    void Stop();
    // Stops and deletes the engine sound; nothing when there is none.
    void Close();

    EngineHandle GetId() const { return m_id; }
    bool IsLooping() const { return m_loop; }
    int GetTable() const { return m_table; }
    size_t GetSampleCount() const { return m_sampleCount; }
    unsigned GetBytesPerSample() const { return m_bytesPerSample; }
    const uint8_t* GetBytes() const { return m_bytes.data(); }
    // The samples as signed 16-bit values; only for 2 bytes per sample.
    const int16_t* GetSamples() const;

private:
    bool m_loop = false;
    EngineHandle m_id = CM_NO_HANDLE;
    int m_table = kSoundTablePlayback;
    std::vector<uint8_t> m_bytes;
    size_t m_sampleCount = 0;
    unsigned m_bytesPerSample = 2;
};
