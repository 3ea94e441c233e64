// What ALSA and JACK say about the devices, taken into the engine log instead of the terminal.
#pragma once

namespace VlmMedia {

// Process-wide and installed once; the handlers run on whichever thread the
// library complains from and only write to the engine log (which locks itself).
class SoundLibraryMessages {
public:
    // Sends ALSA's error output and JACK's error and information output to the
    // engine log, and keeps JACK from starting a sound server of its own while
    // the devices are probed. Call before the first ALSA or PortAudio call;
    // later calls do nothing.
    static void Install();
};

}  // namespace VlmMedia
