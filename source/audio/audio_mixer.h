// The sound card mixer as the audio driver sees it: a master volume, input
// sources with their volume, and a microphone boost.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace VlmMedia {

// Volumes are 0.0 to 1.0 at this interface. Used by the audio driver under its
// device lock only, so implementations need no lock of their own.
class AudioMixer {
public:
    virtual ~AudioMixer() = default;

    // The playback master volume; negative when the card has none.
    virtual double GetMasterVolume() = 0;
    virtual bool SetMasterVolume(double volume) = 0;

    virtual int GetInputSourceCount() = 0;
    // Names are lower case; the card's microphone input is called "microphone".
    virtual std::string GetInputSourceName(int index) = 0;
    // The index of the current input source, -1 when there is none.
    virtual int GetCurrentInputSource() = 0;
    virtual bool SetCurrentInputSource(int index) = 0;
    // Makes the source of that name (any case) current; false when there is none.
    virtual bool SelectInputSourceByName(const std::string& name) = 0;

    // The volume of the current input source; negative when unknown.
    virtual double GetInputVolume() = 0;
    virtual bool SetInputVolume(double volume) = 0;

    // 1 on, 0 off, -1 when the card has no boost switch.
    virtual int GetMicrophoneBoost() = 0;
    virtual bool SetMicrophoneBoost(bool on) = 0;
};

// Opens the mixer that belongs to a sound library device index, or nothing.
using AudioMixerFactory = std::function<std::unique_ptr<AudioMixer>(int deviceIndex)>;

}  // namespace VlmMedia
