// The real engine behind the engine table, started on the ALSA test devices (tests/data/alsa), with the
// files of the devices a test reads back: what the speaker and the ringing device played, what the
// microphone captures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

// The devices by name: kq_speaker and kq_microphone (file_devices.conf) and
// kq_ringer_file (ringing_file.conf), beside the null default device.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        audio_test::UseAlsaConfigs({"file_devices.conf", "ringing_file.conf"});
        speakerFile = dir.File("speaker.raw");
        ringingFile = dir.File("ringing.raw");
        microphoneFile = dir.File("microphone.raw");
        // The null-backed devices run as fast as they are fed: only the files
        // a test reads are written (RecordDevices), the rest go nowhere.
        setenv("KQ_ALSA_PLAYBACK_FILE", "/dev/null", 1);
        setenv("KQ_ALSA_RINGING_FILE", "/dev/null", 1);
        audio_test::WriteRaw(microphoneFile, {});
        setenv("KQ_ALSA_CAPTURE_FILE", microphoneFile.c_str(), 1);
        SetLogObserver([this](const wxString& text, int level) {
            lines.push_back(std::to_string(level) + " " + ToUtf8(text));
        });
    }
    void TearDown() override
    {
        DetachEngine();
        SetEngineTableFiller(nullptr);
        SetLogObserver(nullptr);
        // The files go with the test's folder: later engines must not write there.
        unsetenv("KQ_ALSA_PLAYBACK_FILE");
        unsetenv("KQ_ALSA_RINGING_FILE");
        unsetenv("KQ_ALSA_CAPTURE_FILE");
    }

    // Before StartEngine: the speaker and the ringing device write their files.
    void RecordDevices()
    {
        setenv("KQ_ALSA_PLAYBACK_FILE", speakerFile.c_str(), 1);
        setenv("KQ_ALSA_RINGING_FILE", ringingFile.c_str(), 1);
    }
    // Attaches the engine's own table and starts it on free ports.
    void StartEngine()
    {
        SetEngineTableFiller(nullptr);
        AttachEngine(&phone);
        ASSERT_EQ(StartLibrary(FreeUdpPort(), FreeUdpPort()), 0);
    }
    static uintmax_t FileSize(const std::string& path)
    {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }
    // The log lines at `level` that start with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return found;
    }

    audio_test::AlsaConfigGuard alsaConfig;
    TempDir dir;
    std::string speakerFile;
    std::string ringingFile;
    std::string microphoneFile;
    CDebugLog log{kLogDetail};
    IPhoneHandler phone;
    std::vector<std::string> lines;
};

using audio_test::SoundRuns;

// The two strongest frequencies from 100 to 2000 Hz (1 Hz steps), more than 10 Hz apart, lower first.
inline std::pair<int, int> TwoPeaks(const int16_t* samples, size_t count, int rate)
{
    std::vector<double> power;
    for (int f = 100; f <= 2000; ++f)
        power.push_back(audio_test::PowerAt(samples, count, f, rate));
    const auto strongest = std::max_element(power.begin(), power.end()) - power.begin();
    int second = -1;
    for (int i = 0; i < static_cast<int>(power.size()); ++i)
        if (std::abs(i - static_cast<int>(strongest)) > 10 && (second < 0 || power[i] > power[second]))
            second = i;
    const int a = static_cast<int>(strongest) + 100;
    const int b = second + 100;
    return {std::min(a, b), std::max(a, b)};
}
