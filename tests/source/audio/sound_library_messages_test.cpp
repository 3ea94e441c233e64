// The sound libraries' complaints while devices are probed: in the engine log,
// never on the terminal; and no JACK server started behind the user's back.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/audio_device_driver.h"
#include "log_capture.h"
#include "read_file.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace {

using VlmMedia::AudioDeviceDriver;

// Sends the process's standard error into a file while the object lives.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorToFile()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int m_saved = -1;
};

class SoundLibraryMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio_test::UseAlsaConfigs({"jack_device.conf"});
        // A server name nobody runs, so a JACK server on the developer's
        // machine does not quieten the libraries.
        ::setenv("JACK_DEFAULT_SERVER", "kq-test-no-such-server", 1);
        // Where JACK would look for the command that starts a server: one
        // that only leaves a mark.
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", dir.Path().c_str(), 1);
        const std::string server = dir.File("jackd");
        std::ofstream(server) << "#!/bin/sh\ntouch '" << startedMark << "'\n";
        std::filesystem::permissions(server, std::filesystem::perms::owner_all);
        std::ofstream(dir.File(".jackdrc")) << server << " -d dummy\n";
    }
    void TearDown() override
    {
        AudioDeviceDriver::Terminate();
        ::setenv("HOME", m_oldHome.c_str(), 1);
        ::unsetenv("JACK_DEFAULT_SERVER");
    }

    audio_test::AlsaConfigGuard alsaConfig;
    TempDir dir;
    const std::string startedMark = dir.File("server-started");

private:
    std::string m_oldHome;
};

TEST_F(SoundLibraryMessages, AProbeSaysNothingOnTheTerminalAndTheEngineLogHoldsWhatTheLibrariesSaid)
{
    LogCapture log;
    const std::string terminal = dir.File("stderr.txt");
    {
        StandardErrorToFile redirect(terminal);
        ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
        // The devices are probed when first needed.
        ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    }
    EXPECT_EQ(ReadFile(terminal), "");
    EXPECT_TRUE(log.Contains("ALSA lib pcm_jack.c")) << log.Text();
    EXPECT_TRUE(log.Contains("JACK: ")) << log.Text();
}

TEST_F(SoundLibraryMessages, NoJackServerIsStartedOnItsOwn)
{
    LogCapture log;
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    EXPECT_FALSE(std::filesystem::exists(startedMark)) << "the probe started a JACK server";
    // Any JACK client in the process, even one that does not forbid it (as a
    // PortAudio built with JACK does), finds no server and starts none.
    jack_status_t status{};
    jack_client_t* client = jack_client_open("kq-test", JackNullOption, &status);
    EXPECT_EQ(client, nullptr);
    if (client)
        jack_client_close(client);
    EXPECT_FALSE(std::filesystem::exists(startedMark)) << "a JACK client started a server";
}

}  // namespace
