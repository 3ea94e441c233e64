// The interface through which every producer or consumer of engine audio
// moves 16-bit mono PCM to and from the audio driver and the conference mixer.
#pragma once

#include <atomic>
#include <cstdint>

namespace VlmMedia {

// Application-side calls (Open, Start, Stop, Close, Mute, Read, Write) come
// from the owner's thread; device-side calls (GetPlayoutData, PutCaptureData)
// come from the audio driver's callback thread through a container. The base
// keeps only flags (atomic); subclasses guard their own buffers.
// Every data call takes lengths in bytes (always even) and answers 0 or -2.
class MediaStreamSource {
public:
    enum Direction : uint32_t {
        kCapture = 0,   // takes microphone samples
        kPlayback = 1,  // gives samples for the speaker
        kBoth = 2,
    };

    MediaStreamSource(uint32_t direction, uint16_t sampleRate, uint8_t sampleSize);
    // Copies every setting; the copy gets an id of its own.
    MediaStreamSource(const MediaStreamSource& other);
    MediaStreamSource& operator=(const MediaStreamSource&) = delete;
    virtual ~MediaStreamSource();

    // Prepares the source; default 0.
    virtual int Open();
    // Stops a started source first; default 0.
    virtual int Close();
    // Sets the started flag; default 0.
    virtual int Start();
    // Clears the started flag; default 0.
    virtual int Stop();
    // Application side: captured audio out of the source. `length` holds the
    // wanted bytes and receives the bytes delivered. Default 0, nothing.
    virtual int Read(uint8_t* buffer, uint32_t* length);
    // Application side: audio into the source for playout. Default 0, nothing.
    virtual int Write(const uint8_t* buffer, uint32_t length);
    // Device side: fills up to `*length` bytes for the speaker mix. Default 0, nothing.
    virtual int GetPlayoutData(uint8_t* buffer, uint32_t* length);
    // Device side: one captured block. Default 0, nothing.
    virtual int PutCaptureData(const uint8_t* buffer, uint32_t length);

    virtual bool IsStarted() const;
    // The stream id, drawn from the engine's handle counter.
    virtual uint64_t GetId() const;
    // milliseconds x (rate / 1000) x sample size, in integers (11025 Hz counts 11 a millisecond).
    virtual uint16_t MsToBytes(uint16_t milliseconds) const;
    // bytes x 1000 / (rate x sample size); `remainder` (optional) receives what the division leaves.
    virtual uint16_t BytesToMs(uint32_t bytes, uint32_t* remainder = nullptr) const;
    virtual uint8_t GetSampleSize() const;
    virtual uint16_t GetSampleRate() const;
    virtual void Mute();
    virtual void Unmute();

    // Driver hooks for sources that play a stored sound. Called under the
    // driver's stream-table lock on the callback thread.
    // After each playout pull: the milliseconds of source audio just asked for. Default nothing.
    virtual void OnPlayedOut(uint32_t milliseconds);
    // After a pull ended the source's playout and before the driver drops it. Default nothing.
    virtual void OnPlayoutFinished();

    uint32_t GetDirection() const { return m_direction; }
    bool IsMuted() const { return m_muted.load(std::memory_order_relaxed); }

protected:
    uint8_t m_sampleSize;
    uint16_t m_sampleRate;
    std::atomic<bool> m_started{false};
    uint32_t m_direction;
    uint64_t m_id;
    std::atomic<bool> m_muted{false};
};

}  // namespace VlmMedia
