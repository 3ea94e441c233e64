// The WAV writer of call recordings, read back by sox: format, length and
// content, a header that is right after every write, and a full disk.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/file_media_stream_source.h"
#include "read_file.h"
#include "required_programs.h"
#include "run_shell.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace {

using VlmMedia::FileMediaStreamSource;

// What a command prints on its standard output.
std::string Run(const std::string& command)
{
    // Whatever sox says on standard error is dropped, so a warning cannot mix with the text or the
    // raw samples that callers parse.
    return RunShell(command + " 2>/dev/null");
}

// sox's reading of a WAV file's header.
struct SoxInfo {
    std::string rate, channels, bits, samples, encoding;
};

// Runs soxi once per field and keeps each answer as text, so the tests compare strings such as
// "8000" and not numbers.
SoxInfo Soxi(const std::string& file)
{
    auto field = [&](const char* option) {
        // The path sits between single quotes for the shell, so it may hold spaces but must not
        // hold a single quote itself.
        std::string value = Run("soxi " + std::string(option) + " '" + file + "'");
        // soxi ends its answer with a newline, which would spoil an exact comparison. The empty
        // check comes first because back() on an empty string is undefined, as after a failed
        // command.
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        return value;
    };
    // The order must follow the members of SoxInfo: rate, channels, bits, samples, encoding.
    return {field("-r"), field("-c"), field("-b"), field("-s"), field("-e")};
}

// The samples as sox decodes them.
std::vector<int16_t> SoxSamples(const std::string& file)
{
    // Asks for headerless signed 16-bit samples, low byte first, the layout the loop below puts
    // together.
    const std::string raw = Run("sox '" + file + "' -t raw -e signed-integer -b 16 -L -");
    std::vector<int16_t> samples(raw.size() / 2);
    // Both bytes go through uint8_t first, because a negative char would be sign-extended and its
    // high ones would overwrite the other byte. The bytes 0x18 0xFC give 0xFC18, which is -1000.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    return samples;
}

// Reads a little-endian number; at + 3 must lie inside the vector. The top byte is widened to
// uint32_t before its shift, since a value of 0x80 or more would not fit a signed int. The bytes
// 24 7D 00 00 (hex) give 32036.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

int Write(FileMediaStreamSource& writer, const int16_t* samples, size_t count)
{
    // The writer takes a length in bytes even for int16_t samples, so 160 samples are passed as
    // 320.
    return writer.Write(samples, static_cast<uint32_t>(count * 2));
}

class FileMediaStreamSourceTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileMediaStreamSourceTest, TwoSecondsAreReadBackBySoxWithTheRightFormatLengthAndContent)
{
    REQUIRE_PROGRAMS("sox", "soxi");
    const std::string file = dir.File("call.wav");
    const std::vector<int16_t> tone = audio_test::Tone(440, 8000, 16000, 12000);
    {
        FileMediaStreamSource writer(1, file.c_str(), false, 8000);
        ASSERT_EQ(writer.Open(), 0);
        ASSERT_EQ(writer.Start(), 0);
        // 20 ms pieces, handed over as the RTP stream's recorder tap does.
        VlmMedia::RecorderTap& tap = writer;
        // 16000 samples divide into exactly 100 pieces of 160, so the last piece ends at the end
        // of the tone.
        for (size_t at = 0; at < tone.size(); at += 160)
            ASSERT_EQ(tap.Write(reinterpret_cast<const uint8_t*>(tone.data() + at), 320), 0);
        EXPECT_EQ(writer.GetSamplesWritten(), 16000u);
        EXPECT_EQ(writer.Stop(), 0);
        // Stop only ends the writing. The file is still open afterwards, which is why the first
        // Close succeeds and the second is refused.
        EXPECT_EQ(Write(writer, tone.data(), 160), -2) << "stopped";
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_EQ(writer.Close(), -2);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    // 44 header bytes plus 16000 samples of 2 bytes. The size at offset 4 leaves out the first 8
    // bytes of the file (32044 - 8), and the one at offset 40 counts the sample data alone.
    ASSERT_EQ(bytes.size(), 32044u);
    EXPECT_EQ(U32(bytes, 4), 32036u);
    EXPECT_EQ(U32(bytes, 40), 32000u);

    const SoxInfo info = Soxi(file);
    EXPECT_EQ(info.rate, "8000");
    EXPECT_EQ(info.channels, "1");
    EXPECT_EQ(info.bits, "16");
    EXPECT_EQ(info.samples, "16000");
    EXPECT_EQ(info.encoding, "Signed Integer PCM");
    EXPECT_EQ(SoxSamples(file), tone);
}

TEST_F(FileMediaStreamSourceTest, TheHeaderCountsTheSamplesAfterEveryWrite)
{
    REQUIRE_PROGRAMS("sox", "soxi");
    const std::string file = dir.File("running.wav");
    FileMediaStreamSource writer(1, file.c_str(), false, 8000);
    ASSERT_EQ(writer.Open(), 0);
    EXPECT_EQ(Soxi(file).samples, "0") << "a valid file from the start";
    ASSERT_EQ(writer.Start(), 0);
    const std::vector<int16_t> block = audio_test::Tone(1000, 8000, 160);
    for (int i = 1; i <= 3; ++i) {
        // The writer stays open through the loop, so soxi sees only what each Write has already
        // handed to the system. Samples or header sizes held back in a buffer would show up as a
        // short count.
        ASSERT_EQ(Write(writer, block.data(), block.size()), 0);
        // As a crash would leave it: nothing more reaches the file.
        EXPECT_EQ(Soxi(file).samples, std::to_string(160 * i)) << i;
        EXPECT_EQ(std::filesystem::file_size(file), 44u + 320u * i);
    }
    const int16_t odd[3] = {1, 2, 3};
    EXPECT_EQ(writer.Write(reinterpret_cast<const uint8_t*>(odd), 5), 0) << "an odd last byte is dropped";
    // Five bytes hold two whole samples, so the count goes from 480 to 482.
    EXPECT_EQ(writer.GetSamplesWritten(), 482u);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_EQ(Soxi(file).samples, "482");
}

TEST_F(FileMediaStreamSourceTest, AFullDiskClosesTheFileWithAHeaderForWhatMadeIt)
{
    REQUIRE_PROGRAMS("sox", "soxi");
    const std::string file = dir.File("full.wav");
    // The child process gets a file size limit, as if the disk filled up
    // after 44 + 1001 bytes: the fourth 20 ms block only half fits, and not
    // even in whole samples.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default, writing past the size limit kills the process with this signal. Ignored, it
        // lets the write fail with an error that the writer can handle.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{44 + 1001, 44 + 1001};
        // Set after the fork, so the limit binds the child alone and the test program can go on
        // writing files of its size.
        setrlimit(RLIMIT_FSIZE, &limit);
        FileMediaStreamSource writer(1, file.c_str(), false, 8000);
        const std::vector<int16_t> block(160, 1000);
        int failures = 0;
        // A failed gtest assertion in the child would not reach the parent, so each step has its
        // own exit code. _exit also skips destructors, so the file stays as the failed write left
        // it and no later Close can tidy it.
        if (writer.Open() != 0 || writer.Start() != 0)
            _exit(100);
        for (int i = 0; i < 3; ++i)
            failures += Write(writer, block.data(), block.size()) != 0;
        if (failures != 0)
            _exit(101);
        // Three blocks bring the file to 44 + 960 = 1004 bytes, which leaves room for 41 of the
        // next 320 bytes.
        if (Write(writer, block.data(), block.size()) != -2)
            _exit(102);
        // The failure alone must have stopped and closed the writer; nothing here calls Stop or
        // Close.
        if (!writer.HasFailed() || writer.IsOpen() || writer.IsStarted())
            _exit(103);
        if (Write(writer, block.data(), block.size()) != -2)
            _exit(104);
        // 480 samples from the whole blocks and 20 from the 41 bytes that fitted, the odd byte
        // being left out.
        _exit(writer.GetSamplesWritten() == 500 ? 0 : 105);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Fails if a signal ended the child, in which case there is no exit code to look at.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(std::filesystem::file_size(file), 44u + 1000u) << "cut back to whole samples";
    EXPECT_EQ(Soxi(file).samples, "500");
    const std::vector<int16_t> samples = SoxSamples(file);
    ASSERT_EQ(samples.size(), 500u);
    EXPECT_EQ(samples.front(), 1000);
    EXPECT_EQ(samples.back(), 1000);
}

TEST_F(FileMediaStreamSourceTest, WhatAWriterRefuses)
{
    REQUIRE_PROGRAMS("sox", "soxi");
    const std::string file = dir.File("refused.wav");
    const int16_t block[160] = {};
    {
        FileMediaStreamSource writer(1, file.c_str(), false, 8000);
        EXPECT_EQ(writer.Close(), -2) << "nothing open";
        // Start does not need an open file, but Write needs both, in whichever order they came.
        EXPECT_EQ(writer.Start(), 0);
        EXPECT_EQ(Write(writer, block, 160), -2) << "started but not open";
        ASSERT_EQ(writer.Open(), 0);
        EXPECT_EQ(writer.Open(), -2) << "open already";
        // The cast picks the byte overload; a bare nullptr would fit the int16_t one equally well.
        EXPECT_EQ(writer.Write(static_cast<const uint8_t*>(nullptr), 320), -2);
        EXPECT_EQ(Write(writer, block, 0), -2);
        EXPECT_EQ(writer.Write(reinterpret_cast<const uint8_t*>(block), 1), -2) << "less than a sample";
        uint8_t buffer[320];
        uint32_t length = sizeof buffer;
        EXPECT_EQ(writer.Read(buffer, &length), -2) << "a recording is not read back";
        EXPECT_EQ(Write(writer, block, 160), 0);
        // Destroyed while started: stopped and closed with its final header.
    }
    // Of all the writes above only one was accepted, so a refused block must leave no trace in the
    // count.
    EXPECT_EQ(Soxi(file).samples, "160");

    FileMediaStreamSource noPath(1, nullptr, false, 8000);
    EXPECT_EQ(noPath.Open(), -2);
    // The first argument chooses the direction: 1 makes a writer, and 0 a source that Open turns
    // down.
    FileMediaStreamSource reader(0, dir.File("reader.wav").c_str(), false, 8000);
    EXPECT_EQ(reader.Open(), -2) << "only a writer opens";
    FileMediaStreamSource nowhere(1, dir.File("no-such-folder/call.wav").c_str(), false, 8000);
    EXPECT_EQ(nowhere.Open(), -2);
    EXPECT_FALSE(nowhere.IsOpen());
}

TEST_F(FileMediaStreamSourceTest, TheHeaderOfOtherRates)
{
    uint8_t header[FileMediaStreamSource::kHeaderBytes];
    // The last argument is the length of the sample data in bytes. The byte rate is 16000 samples
    // of 2 bytes, and the size at offset 4 is 64000 + 36.
    FileMediaStreamSource::MakeHeader(header, 16000, 64000);
    const std::vector<uint8_t> bytes(header, header + sizeof header);
    EXPECT_EQ(U32(bytes, 24), 16000u);
    EXPECT_EQ(U32(bytes, 28), 32000u) << "byte rate";
    EXPECT_EQ(U32(bytes, 4), 64036u);
}

}  // namespace
