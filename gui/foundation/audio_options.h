// The section "audio": the sound devices, the engine's audio switches, the volumes; at run time also the
// player of the call sounds (ring, ringback, key tones).
#pragma once

#include <array>
#include <vector>

#include "foundation/kept_section.h"
#include "foundation/settings_holders.h"
#include "foundation/sound_object.h"

class CCall;

// The engine's device index of the device named `name` that captures
// (direction 0) or plays (1), or does both; -1 when there is none.
int FindAudioDevice(const wxString& name, int direction);

// GUI thread. Owns its sounds (built with the section, registered with the
// engine by InitSounds after each engine start); the call lists and the
// current call only point at calls the phone model owns, which leave the
// lists before they go. Keys of the element it does not know are kept.
class CAudioOptions : public CKeptSection {
public:
    static constexpr int kKeyToneCount = 16;
    // What each sound is: its length, and for the looping ones the pause before each repetition.
    static constexpr double kRingSeconds = 1.2;
    static constexpr unsigned kRingPauseMs = 5000;
    static constexpr double kRingbackSeconds = 1.0;
    static constexpr unsigned kRingbackPauseMs = 3000;
    static constexpr double kKeyToneSeconds = 0.3;
    // The rate of every call sound.
    static constexpr unsigned kSoundRate = 8000;

    CAudioOptions();

    void Exchange(CPropertyBag& bag, bool save) override;
    // When changed or forced: selects the three devices, pushes the three
    // switches, logs "Audio options applied.". The volumes are left alone
    // (the main window and the audio wizard set them).
    void Apply(bool force);

    // Each selects its configured device (the speaker device for playback in
    // hands-free mode), or the engine's default with a logged message; true
    // when the configured one was selected.
    bool SelectInputDevice();
    bool SelectOutputDevice();
    bool SelectRingingDevice();

    // Registers every sound with the (newly started) engine.
    void InitSounds();

    // Each change of a list ends with UpdateRingSounds; adding a call already
    // in the list or removing one that is not changes nothing.
    void AddRingingCall(CCall* call);
    void RemoveRingingCall(CCall* call);
    void AddRingbackCall(CCall* call);
    void RemoveRingbackCall(CCall* call);
    // The ring plays (on the ringing device) while a call rings in, unless a
    // call is current and ring-while-talking is off; the ringback plays (on
    // the playback device) while no call rings in and one rings out.
    void UpdateRingSounds();
    // Changes no sound by itself.
    void SetCurrentCall(CCall* call) { m_currentCall = call; }
    CCall* GetCurrentCall() const { return m_currentCall; }

    // Key 0 to 15 on the speaker, stopping the one before; others are ignored.
    void PlayDtmfTone(int key);
    // Key 0 to 15 into the call's capture path through the sound queue.
    void QueueDtmfTone(int key);

    bool IsSpeakerMode() const { return m_speakerMode; }
    // The main window applies the section (forced) after a change.
    void SetSpeakerMode(bool on) { m_speakerMode = on; }
    bool IsMuted() const { return m_muted; }
    void SetMuted(bool on) { m_muted = on; }
    bool GetRingWhileTalking() const { return m_ringWhileTalking; }
    void SetRingWhileTalking(bool on) { m_ringWhileTalking = on; }
    // The device the last apply selected, or "default".
    const wxString& GetSelectedInputDevice() const { return m_selectedInput; }
    const wxString& GetSelectedOutputDevice() const { return m_selectedOutput; }
    const wxString& GetSelectedRingingDevice() const { return m_selectedRinging; }

    const CSoundObject& GetRingSound() const { return *m_ring; }
    const CSoundObject& GetRingbackSound() const { return *m_ringback; }
    // Null for a key outside 0 to 15.
    const CSoundObject* GetKeyTone(int key) const;

    TSetting<wxString> inputDevice;
    TSetting<wxString> outputDevice;
    TSetting<wxString> ringingDevice;
    TSetting<wxString> speakerDevice;
    TSetting<bool> useMicBoost{false};
    TSetting<bool> useEchoCancellation{false};
    TSetting<bool> useAudioEnhancement{false};
    // Kept for the options dialog: the ring is always the built-in tone.
    TSetting<wxString> ringToneFile;
    TSetting<long> inputVolume{0};
    TSetting<long> outputVolume{0};
    TSetting<bool> disableDtmfSounds{false};

private:
    static bool AddCall(std::vector<CCall*>& calls, CCall* call);
    static bool RemoveCall(std::vector<CCall*>& calls, CCall* call);

    bool m_muted = false;
    bool m_ringWhileTalking = false;
    bool m_speakerMode = false;
    wxString m_selectedInput;
    wxString m_selectedOutput;
    wxString m_selectedRinging;
    CCall* m_currentCall = nullptr;
    TObjectPtr<CSoundObject> m_ring;
    TObjectPtr<CSoundObject> m_ringback;
    std::array<TObjectPtr<CSoundObject>, kKeyToneCount> m_keyTones;
    CSoundObject* m_currentKeyTone = nullptr;
    std::vector<CCall*> m_ringingCalls;
    std::vector<CCall*> m_ringbackCalls;
};
