// iLBC (RFC 3951) in its 30 ms (codec id 27) and 20 ms (codec id 28) modes.
// (Start-up form: the coder is not built yet, so IsReady is false and a call
// gets no codec object for these ids.)
#pragma once

#include <cstdint>

#include "audio_codec.h"

// Run by the owning call's media thread.
class CodeciLBC : public AudioCodec {
public:
    static constexpr int kFrameBytes30 = 50;
    static constexpr int kFrameBytes20 = 38;

    // mode30 selects 30 ms frames (id 27) over 20 ms ones (id 28); enhancer goes to the decoder.
    CodeciLBC(bool mode30, bool enhancer);

    int BytesToSamples(int bytes) const override;
    int SamplesToBytes(int samples) const override;
    int BytesToMs(int bytes) const override;

    bool IsReady() const override { return false; }

    int GetFrameBytes() const { return m_frameBytes; }

private:
    int m_frameBytes;
};
