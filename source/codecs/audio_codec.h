// The interface through which a voice stream encodes, decodes and conceals
// one packet without knowing which codec it drives.
#pragma once

#include <cstdint>

// One object per call, owned by the call and driven by that call's media
// thread alone (send, receive and concealment run in one loop); no locks.
//
// Counter convention of Encode, Decode and Conceal: on entry the counters
// hold what is offered (samples or bytes) and the room in the output; the
// codec decrements each by what it consumed or produced. Result 0 is
// success; a stream uses decoded PCM only on 0, and sends what Encode wrote
// whatever the result. Nothing throws.
class AudioCodec {
public:
    // The size of the name field: the table's name is cut to 31 characters.
    static constexpr int kNameSize = 32;

    AudioCodec(int codecId, int samplesPerFrame);
    virtual ~AudioCodec() = default;
    AudioCodec(const AudioCodec&) = delete;
    AudioCodec& operator=(const AudioCodec&) = delete;

    // Consumes whole frames of `pcm` while the samples and the room allow.
    // Base: does nothing, returns 0.
    virtual int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out);
    // Decodes the payload `in` into `pcm`. Base: does nothing, returns 0.
    virtual int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm);
    // Makes up audio for a lost packet. Base: does nothing, returns 0.
    virtual int Conceal(int& samples, int16_t* pcm);

    // Samples carried by a payload of that size.
    virtual int BytesToSamples(int bytes) const;
    // The room Encode needs for that many samples; the streams pass samplesPerFrame.
    virtual int SamplesToBytes(int samples) const;
    // Milliseconds of audio in a payload of that size, for the jitter buffer.
    virtual int BytesToMs(int bytes) const;

    // False when the coder states could not be made; the call then has no codec.
    virtual bool IsReady() const { return true; }

    const char* GetName() const { return m_name; }
    int GetCodecId() const { return m_codecId; }
    int GetSamplesPerFrame() const { return m_samplesPerFrame; }

protected:
    // Takes the name of the table entry for `codecId` (empty for an id outside the table).
    void SetCodecId(int codecId);
    void SetSamplesPerFrame(int samples) { m_samplesPerFrame = samples; }

private:
    char m_name[kNameSize] = {};
    int m_codecId;
    int m_samplesPerFrame;
};
