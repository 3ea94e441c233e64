// The section "audio" and the player of the call sounds.
#include "foundation/audio_options.h"

#include <algorithm>

#include "bindings/wrapper_imp.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/property_exchange.h"
#include "foundation/sound_queue.h"
#include "foundation/string_buffer.h"

namespace {

constexpr int kCapture = 0;
constexpr int kPlayback = 1;
constexpr const char* kDefaultDeviceName = "default";

// One device's selection: the wanted one, else the engine's default with the message.
struct DeviceRole {
    int direction;
    long (*select)(int device);
    unsigned char (*fallback)();
    const char* errorKey;
    const char* logPrefix;
};

const DeviceRole kInputRole{kCapture, SetInputDevice, GetDefaultInputDevice, "error_input_device_cannot_set",
                            "Selected input audio device = "};
const DeviceRole kOutputRole{kPlayback, SetOutputDevice, GetDefaultOutputDevice, "error_output_device_cannot_set",
                             "Selected output audio device = "};
const DeviceRole kRingingRole{kPlayback, SetRingingDevice, GetDefaultOutputDevice, "error_ring_device_cannot_set",
                              "Selected ringing audio device = "};

bool SelectDevice(const DeviceRole& role, const wxString& wanted, wxString& selected)
{
    const int device = FindAudioDevice(wanted, role.direction);
    const bool found = device >= 0 && role.select(device) == 0;
    if (found) {
        selected = wanted;
    } else {
        wxString message = GetText(role.errorKey);
        message.Replace("%1", wanted);
        Log(message, kLogAlways);
        selected = kDefaultDeviceName;
        role.select(role.fallback());
    }
    Log(role.logPrefix + selected, kLogDetail);
    return found;
}

}  // namespace

int FindAudioDevice(const wxString& name, int direction)
{
    return FindAudioDeviceIndex(CStringBuffer(name).GetData(), direction);
}

CAudioOptions::CAudioOptions()
    : CKeptSection({"input_device", "output_device", "ringing_device", "speaker_device", "use_mic_boost",
                    "use_echo_cancellation", "use_audio_enhancement", "ring_tone_file", "input_volume",
                    "output_volume", "disable_dtmf_sounds"}),
      m_ring(new CSoundObject(ToneType{0}, kSoundRate, 2, kRingSeconds)),
      m_ringback(new CSoundObject(ToneType{1}, kSoundRate, 2, kRingbackSeconds))
{
    std::vector<std::unique_ptr<CSoundObject>> tones = CSoundObject::MakeKeyTones(kSoundRate, 2, kKeyToneSeconds);
    for (int key = 0; key < kKeyToneCount; ++key)
        m_keyTones[key].reset(tones[key].release());
}

void CAudioOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(inputDevice, bag, "input_device", save, "");
    ExchangeString(outputDevice, bag, "output_device", save, "");
    ExchangeString(ringingDevice, bag, "ringing_device", save, "");
    ExchangeString(speakerDevice, bag, "speaker_device", save, "");
    ExchangeBool(useMicBoost, bag, "use_mic_boost", save, false);
    ExchangeBool(useEchoCancellation, bag, "use_echo_cancellation", save, true);
    ExchangeBool(useAudioEnhancement, bag, "use_audio_enhancement", save, false);
    ExchangeString(ringToneFile, bag, "ring_tone_file", save, "");
    m_muted = false;
    m_ringWhileTalking = true;
    ExchangeLong(inputVolume, bag, "input_volume", save, 50);
    ExchangeLong(outputVolume, bag, "output_volume", save, 50);
    ExchangeBool(disableDtmfSounds, bag, "disable_dtmf_sounds", save, false);
    if (!save)
        m_speakerMode = false;
    CKeptSection::Exchange(bag, save);
}

void CAudioOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    SelectInputDevice();
    SelectOutputDevice();
    SelectRingingDevice();
    SetMicBoost(useMicBoost);
    SetEchoCancellation(useEchoCancellation);
    SetAudioEnhancement(useAudioEnhancement);
    Log("Audio options applied.", kLogDetail);
    SetChanged(false);
}

bool CAudioOptions::SelectInputDevice()
{
    return SelectDevice(kInputRole, inputDevice, m_selectedInput);
}

bool CAudioOptions::SelectOutputDevice()
{
    return SelectDevice(kOutputRole, m_speakerMode ? speakerDevice : outputDevice, m_selectedOutput);
}

bool CAudioOptions::SelectRingingDevice()
{
    return SelectDevice(kRingingRole, ringingDevice, m_selectedRinging);
}

void CAudioOptions::InitSounds()
{
    m_ring->Open(kSoundRate, true, kRingPauseMs);
    m_ringback->Open(kSoundRate, true, kRingbackPauseMs);
    for (TObjectPtr<CSoundObject>& tone : m_keyTones)
        tone->Open(kSoundRate, false, 0);
}

bool CAudioOptions::AddCall(std::vector<CCall*>& calls, CCall* call)
{
    if (std::find(calls.begin(), calls.end(), call) != calls.end())
        return false;
    calls.push_back(call);
    return true;
}

bool CAudioOptions::RemoveCall(std::vector<CCall*>& calls, CCall* call)
{
    auto found = std::find(calls.begin(), calls.end(), call);
    if (found == calls.end())
        return false;
    calls.erase(found);
    return true;
}

void CAudioOptions::AddRingingCall(CCall* call)
{
    if (AddCall(m_ringingCalls, call))
        UpdateRingSounds();
}

void CAudioOptions::RemoveRingingCall(CCall* call)
{
    if (RemoveCall(m_ringingCalls, call))
        UpdateRingSounds();
}

void CAudioOptions::AddRingbackCall(CCall* call)
{
    if (AddCall(m_ringbackCalls, call))
        UpdateRingSounds();
}

void CAudioOptions::RemoveRingbackCall(CCall* call)
{
    if (RemoveCall(m_ringbackCalls, call))
        UpdateRingSounds();
}

void CAudioOptions::UpdateRingSounds()
{
    m_ring->Stop();
    if (!m_ringingCalls.empty() && (!m_currentCall || m_ringWhileTalking))
        m_ring->Play(kSoundTableRinging);
    m_ringback->Stop();
    if (m_ringingCalls.empty() && !m_ringbackCalls.empty())
        m_ringback->Play(kSoundTablePlayback);
}

const CSoundObject* CAudioOptions::GetKeyTone(int key) const
{
    return key >= 0 && key < kKeyToneCount ? m_keyTones[key].get() : nullptr;
}

void CAudioOptions::PlayDtmfTone(int key)
{
    if (key < 0 || key >= kKeyToneCount)
        return;
    if (m_currentKeyTone)
        m_currentKeyTone->Stop();
    m_currentKeyTone = m_keyTones[key].get();
    m_currentKeyTone->Play(kSoundTablePlayback);
}

void CAudioOptions::QueueDtmfTone(int key)
{
    if (key >= 0 && key < kKeyToneCount)
        QueueSound(m_keyTones[key].get());
}
