// Any bytes as a sound file: refused with a log line or read into a sound, never read past their end.
#include <cstdint>
#include <memory>

#include <wx/mstream.h>

#include "foundation/debug_log.h"
#include "foundation/wav_sound.h"

// What the refusal lines add up to, so they are really made.
size_t g_loggedCharacters = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The refusal lines are made and looked at, as with the debug log on.
    static CDebugLog log(kLogDetail);
    static const bool observed = [] {
        SetLogObserver([](const wxString& text, int) { g_loggedCharacters += text.length(); });
        return true;
    }();
    (void)observed;
    wxMemoryInputStream stream(data, size);
    std::unique_ptr<CSoundObject> sound = LoadWavSound(stream, "fuzz.wav");
    if (sound && sound->GetSampleCount() > 0) {
        const int16_t* samples = sound->GetSamples();
        volatile int16_t last = samples[sound->GetSampleCount() - 1];
        (void)last;
    }
    return 0;
}
