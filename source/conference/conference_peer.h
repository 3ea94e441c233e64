// One participant of a local conference: a member call's audio stream (or
// the local sound device), with the 20 ms blocks the mixer reads and writes.
#pragma once

#include <array>
#include <cstdint>

class Call;
class MediaStreamSlot;

namespace VlmMedia {

// Made, used and destroyed under the conference's mutex: ReadInput and
// WriteOutput on the mixer thread, the rest on the thread that calls the
// conference. The stream is reached only through the slot of its owner,
// so the peer always uses the stream the call has now, and never one the
// call is replacing or deleting.
class ConferencePeer {
public:
    // Room for 20 ms at 32 kHz, the highest rate a block may come at.
    static constexpr int kBufferSamples = 640;
    static constexpr uint32_t kBufferBytes = kBufferSamples * 2;
    // The mixer's cycle, and so the length of every block.
    static constexpr uint16_t kBlockMs = 20;

    // `call` is null for the local sound device; `slot` must outlive the peer.
    ConferencePeer(Call* call, MediaStreamSlot& slot);
    virtual ~ConferencePeer() = default;
    ConferencePeer(const ConferencePeer&) = delete;
    ConferencePeer& operator=(const ConferencePeer&) = delete;

    // The next 20 ms of what the participant says, zero-filled where the
    // stream gave less; silence while silenced or without a stream.
    virtual void ReadInput();
    // The mix for the participant to its stream (silence while silenced);
    // the output block is cleared afterwards.
    virtual void WriteOutput();

    Call* GetCall() const { return m_call; }
    uint64_t GetCallHandle() const { return m_callHandle; }
    bool IsSilenced() const { return m_silenced; }
    void SetSilenced(bool silenced) { m_silenced = silenced; }
    bool WasRead() const { return m_read; }
    const int16_t* Input() const { return m_input.data(); }
    int16_t* Output() { return m_output.data(); }

private:
    Call* m_call;
    uint64_t m_callHandle;
    MediaStreamSlot& m_slot;
    bool m_silenced = false;
    bool m_read = false;
    std::array<int16_t, kBufferSamples> m_input{};
    std::array<int16_t, kBufferSamples> m_output{};
};

}  // namespace VlmMedia
