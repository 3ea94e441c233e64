// Sound files: the one WAV form the GUI plays, read from streams, files and the skin pack, and the log
// line that names a file in another form.
#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/wav_sound.h"
#include "settings_fixture.h"
#include "skin/loader_pack.h"

namespace {

using Bytes = std::string;

// Stores the low `size` bytes of `value` from offset `at` on, lowest byte first, whatever the byte
// order of the host. It overwrites and never grows the string, so `at + size` must lie within it.
// For example, 8000 (0x1f40) in four bytes becomes 40 1f 00 00.
void Put(Bytes& bytes, size_t at, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// A canonical header (with sizes that agree) and `data`.
Bytes Wav(const Bytes& data, uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 8000, uint16_t bits = 16)
{
    // The pieces add up to the 44 header bytes: 16 up to and including "fmt ", 20 zeros, then 8
    // for "data" and its size. The dots only hold places that the calls below overwrite.
    Bytes bytes = "RIFF....WAVEfmt " + Bytes(4 + 16, '\0') + "data....";
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the data.
    Put(bytes, 4, static_cast<uint32_t>(36 + data.size()), 4);
    Put(bytes, 16, 16, 4);
    Put(bytes, 20, format, 2);
    Put(bytes, 22, channels, 2);
    Put(bytes, 24, rate, 4);
    // Byte rate and block size follow from the arguments, so a header for another form still
    // agrees with itself. The defaults give 8000 * 1 * 16 / 8 = 16000 and 2.
    Put(bytes, 28, rate * channels * bits / 8, 4);
    Put(bytes, 32, channels * bits / 8, 2);
    Put(bytes, 34, bits, 2);
    Put(bytes, 40, static_cast<uint32_t>(data.size()), 4);
    return bytes + data;
}

// The same with a "fmt " chunk of 18 bytes: the form other writers use for the same samples.
Bytes WavWithLongFormat(const Bytes& data)
{
    Bytes bytes = Wav(data);
    Put(bytes, 16, 18, 4);
    // The two extra bytes go in at 36, where "data" would start, and move it to 38. A reader with
    // fixed offsets therefore finds two zeros and "da" at 36.
    return bytes.substr(0, 36) + Bytes(2, '\0') + bytes.substr(36);
}

class WavSounds : public SettingsTest {
protected:
    // The stream reads `bytes` in place and is gone on return. The sound must hold its own
    // samples, as callers also pass temporaries.
    std::unique_ptr<CSoundObject> Read(const Bytes& bytes)
    {
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        return LoadWavSound(stream, "Ring.wav");
    }
};

TEST_F(WavSounds, OnlyOneFormIsTaken)
{
    Bytes corrupted = Wav(Bytes(8, 'x'));
    corrupted[0] = 'X';
    Bytes wrongSizes = Wav(Bytes(6, '\x01'));
    // The file really has 50 bytes, 6 of them data. The fields now claim 0 and 1000, yet 6 / 2 = 3
    // samples are expected.
    Put(wrongSizes, 4, 0, 4);
    Put(wrongSizes, 40, 1000, 4);
    Bytes aiff = Wav(Bytes(8, 'x'));
    // Only four bytes are replaced, and "RIFF" stays, so the check at byte 0 passes and the one at
    // byte 8 refuses.
    std::memcpy(&aiff[8], "AIFF", 4);
    struct Row {
        const char* name;
        Bytes bytes;
        long samples;     // -1: refused
        const char* why;  // the end of the log line
    } rows[] = {
        {"nothing", "", -1, "it holds 0 bytes, more than the 44 of the header are needed."},
        {"exactly the header", Wav(""), -1, "it holds 44 bytes, more than the 44 of the header are needed."},
        {"one byte after the header", Wav("\x01"), 0, nullptr},
        {"n data bytes give n / 2 samples", Wav(Bytes(1001, '\x02')), 500, nullptr},
        {"the size fields are not consulted", wrongSizes, 3, nullptr},
        {"a longer fmt chunk", WavWithLongFormat(Bytes(8, 'x')), -1,
         "the header has \"\\0\\0da\" at byte 36 where \"data\" is needed."},
        {"stereo", Wav(Bytes(8, 'x'), 1, 2), -1, "the header's channel count (byte 22) is 2 where 1 is needed."},
        {"16 kHz", Wav(Bytes(8, 'x'), 1, 1, 16000), -1,
         "the header's sample rate (byte 24) is 16000 where 8000 is needed."},
        {"8-bit", Wav(Bytes(8, 'x'), 1, 1, 8000, 8), -1,
         "the header's bits per sample (byte 34) is 8 where 16 is needed."},
        {"floating point", Wav(Bytes(8, 'x'), 3), -1, "the header's format (byte 20) is 3 where 1 is needed."},
        {"not RIFF", corrupted, -1, "the header has \"XIFF\" at byte 0 where \"RIFF\" is needed."},
        {"not WAVE", aiff, -1, "the header has \"AIFF\" at byte 8 where \"WAVE\" is needed."},
    };
    for (const Row& row : rows) {
        // Each row starts with no lines, since the checks below compare the whole list and not
        // just its end.
        lines.clear();
        std::unique_ptr<CSoundObject> sound = Read(row.bytes);
        if (row.samples < 0) {
            EXPECT_EQ(sound, nullptr) << row.name;
            // The table spells a zero byte as a backslash and a 0, because a real one would end
            // the C string early.
            std::string why = row.why;
            // Unprintable tag bytes show as '?'.
            for (size_t at; (at = why.find("\\0")) != std::string::npos;)
                why.replace(at, 2, "?");
            EXPECT_EQ(lines, std::vector<std::string>{"0 Sound file 'Ring.wav' not used: " + why}) << row.name;
            continue;
        }
        // A null sound must end the test here, as the next lines dereference it. One data byte
        // still gives a sound, with 0 samples.
        ASSERT_NE(sound, nullptr) << row.name;
        EXPECT_EQ(sound->GetSampleCount(), static_cast<size_t>(row.samples)) << row.name;
        EXPECT_EQ(sound->GetBytesPerSample(), 2u);
        EXPECT_TRUE(lines.empty()) << row.name;
    }
}

TEST_F(WavSounds, SamplesAreLittleEndianInTheFile)
{
    // The length 8 is needed: without it the string would end at the first zero byte. The pairs
    // read as 0x0001, 0x7fff, 0x8000 and 0xfffe, which covers both ends of the signed range.
    std::unique_ptr<CSoundObject> sound = Read(Wav(Bytes("\x01\x00\xff\x7f\x00\x80\xfe\xff", 8)));
    ASSERT_NE(sound, nullptr);
    std::vector<int16_t> samples(sound->GetSamples(), sound->GetSamples() + sound->GetSampleCount());
    EXPECT_EQ(samples, (std::vector<int16_t>{1, 32767, -32768, -2}));
}

TEST_F(WavSounds, FilesThatAreNotThereFailSilently)
{
    const std::string good = dir.File("Good.wav");
    WriteText(good, Wav(Bytes(100, '\x03')));
    std::unique_ptr<CSoundObject> sound = LoadWavFile(wxString::FromUTF8(good.c_str()));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetSampleCount(), 50u);

    const std::string stereo = dir.File("Stereo.wav");
    WriteText(stereo, Wav(Bytes(100, '\x03'), 1, 2));
    EXPECT_EQ(LoadWavFile(wxString::FromUTF8(stereo.c_str())), nullptr);
    // A refused file is named by its full path here, while a stream is named by the text passed
    // with it.
    EXPECT_EQ(lines.back(), "0 Sound file '" + stereo +
                                "' not used: the header's channel count (byte 22) is 2 where 1 is needed.");
    lines.clear();
    EXPECT_EQ(LoadWavFile(wxString::FromUTF8(dir.File("Missing.wav").c_str())), nullptr);
    EXPECT_EQ(LoadWavFile(wxString::FromUTF8(dir.Path().string().c_str())), nullptr) << "a folder";
    EXPECT_TRUE(lines.empty());
}

TEST_F(WavSounds, SkinSoundsComeFromTheCurrentPack)
{
    wxMemoryOutputStream archive;
    {
        // The inner scope matters: the zip's directory is written when `zip` is destroyed, and the
        // archive can't be read before that.
        wxZipOutputStream zip(archive);
        const std::vector<std::pair<std::string, Bytes>> files = {
            {"Skin.xml", "<Skin/>"}, {"Sounds/NewMessage.wav", Wav(Bytes(16, '\x04'))}};
        for (const auto& [name, content] : files) {
            zip.PutNextEntry(wxString::FromUTF8(name.c_str()));
            zip.Write(content.data(), content.size());
        }
    }
    // The pack's stream reads this buffer in place. Declared before `pack`, it is destroyed after
    // it.
    std::vector<char> bytes(archive.GetSize());
    archive.CopyTo(bytes.data(), bytes.size());
    CLoaderPack pack;
    ASSERT_TRUE(pack.Load(std::make_unique<wxMemoryInputStream>(bytes.data(), bytes.size()), "Skin.xml"));
    // No pack is passed, so the lookup has to find the one loaded above, which must still be
    // alive.
    std::unique_ptr<CSoundObject> sound = LoadSkinWav("sounds/newmessage.WAV");
    ASSERT_NE(sound, nullptr) << "skin file names ignore case";
    EXPECT_EQ(sound->GetSampleCount(), 8u);
    EXPECT_EQ(LoadSkinWav("Sounds/Ring.wav"), nullptr) << "a name the pack lacks";
    EXPECT_TRUE(lines.empty());
}

}  // namespace
