// What ALSA and JACK say about the devices, taken into the engine log instead of the terminal.
#include "audio/sound_library_messages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/log.h"

namespace VlmMedia {

namespace {

// ALSA formats one complaint into this much; a longer one is cut.
constexpr size_t kAlsaLineLength = 512;

// Probing a machine without a sound card makes ALSA evaluate every PCM it
// knows and complain about each one: dozens of lines that say no more than
// "this device is not here". They belong in the engine log, beside our own
// lines about the devices, not on the user's terminal.
void OnAlsaError(const char* file, int line, const char* function, int err, const char* format, ...)
{
    if (!Log::IsEnabled(Log::Info))
        return;
    char text[kAlsaLineLength];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    va_end(arguments);
    std::string message = "ALSA lib ";
    message += file ? file : "?";
    message += ":" + std::to_string(line) + ":(" + (function ? function : "?") + ") " + text;
    if (err != 0)
        message += std::string(": ") + snd_strerror(err);
    Log::Write(Log::Info, __FILE__, __LINE__, message);
}

// JACK's client library speaks when ALSA's jack device or PortAudio try to
// reach a server that is not running.
void OnJackError(const char* text)
{
    if (Log::IsEnabled(Log::Info))
        Log::Write(Log::Info, __FILE__, __LINE__, std::string("JACK: ") + (text ? text : ""));
}

void OnJackInfo(const char* text)
{
    if (Log::IsEnabled(Log::Debug))
        Log::Write(Log::Debug, __FILE__, __LINE__, std::string("JACK: ") + (text ? text : ""));
}

}  // namespace

void SoundLibraryMessages::Install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A probe must not start a JACK server the user never asked for; a
        // server that already runs is still used. A value the user set is kept.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        snd_lib_error_set_handler(OnAlsaError);
        jack_set_error_function(OnJackError);
        jack_set_info_function(OnJackInfo);
    });
}

}  // namespace VlmMedia
