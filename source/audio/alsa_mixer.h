// The sound card mixer over ALSA's simple-mixer interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_mixer.h"

typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

namespace VlmMedia {

// Owned and used by the audio driver under its device lock. Elements are
// looked up by name on every call, so a card that goes away only makes the
// calls fail.
class AlsaMixer : public AudioMixer {
public:
    // Opens the simple mixer of an ALSA control device ("hw:0", "default");
    // null when it cannot be opened or has no volume, source or boost control.
    static std::unique_ptr<AlsaMixer> Open(const std::string& controlName);
    // The mixer of a sound library device: the card named in "(hw:N,M)", else
    // a control device of the same name as the device, else "default".
    static std::unique_ptr<AudioMixer> OpenForDevice(int deviceIndex);
    // The control device for a sound library device name ("" when it names no card).
    static std::string CardControlName(const std::string& deviceName);

    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;
    ~AlsaMixer() override;

    double GetMasterVolume() override;
    bool SetMasterVolume(double volume) override;
    int GetInputSourceCount() override;
    std::string GetInputSourceName(int index) override;
    int GetCurrentInputSource() override;
    bool SetCurrentInputSource(int index) override;
    bool SelectInputSourceByName(const std::string& name) override;
    double GetInputVolume() override;
    bool SetInputVolume(double volume) override;
    int GetMicrophoneBoost() override;
    bool SetMicrophoneBoost(bool on) override;

private:
    // An element by its simple-mixer name and index.
    struct ElementName {
        std::string name;
        unsigned index = 0;
        bool empty() const { return name.empty(); }
    };

    explicit AlsaMixer(snd_mixer_t* mixer);
    void Scan();
    snd_mixer_elem_t* Find(const ElementName& element);
    // Takes pending changes made by other programs; false once the card is gone.
    bool Refresh();
    // The element whose capture volume follows the current input source.
    ElementName InputVolumeElement();

    snd_mixer_t* m_mixer;
    ElementName m_master;            // playback master volume
    ElementName m_capture;           // the card's overall capture volume ("Capture")
    ElementName m_sourceSelector;    // an enumerated input-source control, when the card has one
    std::vector<ElementName> m_sourceElements;  // else one element per input source
    std::vector<std::string> m_sourceNames;
    ElementName m_boost;
};

}  // namespace VlmMedia
