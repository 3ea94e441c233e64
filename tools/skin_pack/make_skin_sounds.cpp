// Writes the default skin's sounds, made from formulas so that every build
// gives the same bytes: PCM, mono, 8000 Hz, 16 bits, the plain 44-byte header.
//
//   kq-make-skin-sounds FOLDER
//
// NewMessage.wav: a short rising two-note chime. AudioOut.wav: the test
// melody of the audio wizard, four notes of a major chord going up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
// Loud enough for a headset, far from clipping when notes overlap their decay.
constexpr double kPeak = 12000.0;
// Ramps at both ends of every note, so no note starts or stops with a click.
constexpr int kRampSamples = 80;

struct Note {
    double hertz;
    int samples;
};

void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Each note decays exponentially; the second harmonic makes it sound like a bell rather than a beep.
std::vector<int16_t> Render(const std::vector<Note>& notes, double decayPerSecond)
{
    std::vector<int16_t> samples;
    for (const Note& note : notes) {
        for (int i = 0; i < note.samples; ++i) {
            double t = static_cast<double>(i) / kRate;
            double ramp = std::min({1.0, static_cast<double>(i) / kRampSamples,
                                    static_cast<double>(note.samples - 1 - i) / kRampSamples});
            double wave = std::sin(2 * std::numbers::pi * note.hertz * t) +
                          0.3 * std::sin(4 * std::numbers::pi * note.hertz * t);
            double value = kPeak / 1.3 * wave * std::exp(-decayPerSecond * t) * ramp;
            samples.push_back(static_cast<int16_t>(std::lround(value)));
        }
    }
    return samples;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);           // format chunk size
    PutLe(out, 1, 2);            // PCM
    PutLe(out, 1, 2);            // mono
    PutLe(out, kRate, 4);        // sample rate
    PutLe(out, kRate * 2, 4);    // byte rate
    PutLe(out, 2, 2);            // block align
    PutLe(out, 16, 2);           // bits per sample
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int16_t sample : samples)
        PutLe(out, static_cast<uint16_t>(sample), 2);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // 2400 samples: 0.3 s.
    const std::vector<Note> chime = {{880.0, 960}, {1318.5, 1440}};
    // 16000 samples: 2 s, C5 E5 G5 C6.
    const std::vector<Note> melody = {{523.25, 4000}, {659.25, 4000}, {783.99, 4000}, {1046.5, 4000}};
    if (!WriteWav(folder / "NewMessage.wav", Render(chime, 6.0)) ||
        !WriteWav(folder / "AudioOut.wav", Render(melody, 1.5))) {
        std::fprintf(stderr, "cannot write the sounds into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
