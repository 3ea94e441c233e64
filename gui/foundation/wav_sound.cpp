// Sound files in the one WAV form the GUI plays.
#include "foundation/wav_sound.h"

#include <wx/filename.h>
#include <wx/wfstream.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/debug_log.h"
#include "skin/skin.h"

namespace {

// Read in steps of this size when the stream cannot tell its length.
constexpr size_t kReadChunk = 64 * 1024;
// The engine counts a sound's bytes in 32 bits.
constexpr uint64_t kMaxSoundBytes = UINT32_MAX;

uint32_t ReadLe(const uint8_t* at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

// A four-character tag as text, anything unprintable as '?'.
wxString TagText(const uint8_t* at)
{
    wxString text;
    for (size_t i = 0; i < 4; ++i)
        text += (at[i] >= 0x20 && at[i] < 0x7f) ? wxUniChar(at[i]) : wxUniChar('?');
    return text;
}

void Refuse(const wxString& source, const wxString& why)
{
    Log("Sound file '" + source + "' not used: " + why, kLogAlways);
}

struct HeaderTag {
    size_t at;
    const char* want;
};

bool TagFits(const uint8_t* header, const HeaderTag& tag, const wxString& source)
{
    if (std::memcmp(header + tag.at, tag.want, 4) == 0)
        return true;
    Refuse(source, wxString::Format("the header has \"%s\" at byte %zu where \"%s\" is needed.",
                                    TagText(header + tag.at), tag.at, tag.want));
    return false;
}

// The rest of the stream; false when it ends before the length it announced or is too long to be a sound.
bool ReadAll(wxInputStream& stream, std::vector<uint8_t>& bytes)
{
    const wxFileOffset length = stream.GetLength();
    const wxFileOffset at = stream.TellI();
    if (length != wxInvalidOffset && at != wxInvalidOffset && length >= at) {
        const auto expected = static_cast<uint64_t>(length - at);
        if (expected > kMaxSoundBytes + kWavHeaderBytes)
            return false;
        bytes.resize(static_cast<size_t>(expected));
        return bytes.empty() || (stream.Read(bytes.data(), bytes.size()).LastRead() == bytes.size());
    }
    std::vector<uint8_t> chunk(kReadChunk);
    while (!stream.Eof()) {
        const size_t got = stream.Read(chunk.data(), chunk.size()).LastRead();
        if (got == 0)
            break;
        if (bytes.size() + got > kMaxSoundBytes + kWavHeaderBytes)
            return false;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return true;
}

}  // namespace

std::unique_ptr<CSoundObject> LoadWavSound(wxInputStream& stream, const wxString& source)
{
    std::vector<uint8_t> bytes;
    if (!ReadAll(stream, bytes)) {
        Refuse(source, "its samples could not be read whole.");
        return nullptr;
    }
    if (bytes.size() <= kWavHeaderBytes) {
        Refuse(source, wxString::Format("it holds %zu bytes, more than the %zu of the header are needed.",
                                        bytes.size(), kWavHeaderBytes));
        return nullptr;
    }
    const uint8_t* header = bytes.data();
    for (const HeaderTag& tag : {HeaderTag{0, "RIFF"}, HeaderTag{8, "WAVE"}, HeaderTag{12, "fmt "}})
        if (!TagFits(header, tag, source))
            return nullptr;
    struct Field {
        size_t at;
        size_t bytes;
        uint32_t want;
        const char* name;
    };
    for (const Field& field : {Field{20, 2, 1, "format"}, Field{22, 2, 1, "channel count"},
                               Field{24, 4, 8000, "sample rate"}, Field{34, 2, 16, "bits per sample"}}) {
        const uint32_t value = ReadLe(header + field.at, field.bytes);
        if (value != field.want) {
            Refuse(source, wxString::Format("the header's %s (byte %zu) is %u where %u is needed.", field.name,
                                            field.at, value, field.want));
            return nullptr;
        }
    }
    // A longer "fmt " chunk (or any chunk before the data) moves the tag.
    if (!TagFits(header, HeaderTag{36, "data"}, source))
        return nullptr;
    // The file's samples are little-endian; the engine wants the machine's order.
    const size_t count = (bytes.size() - kWavHeaderBytes) / 2;
    std::vector<uint8_t> samples(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<int16_t>(ReadLe(header + kWavHeaderBytes + 2 * i, 2));
        std::memcpy(&samples[2 * i], &sample, 2);
    }
    return std::make_unique<CSoundObject>(std::move(samples), count, 2);
}

std::unique_ptr<CSoundObject> LoadWavFile(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return nullptr;
    wxFileInputStream stream(path);
    if (!stream.IsOk())
        return nullptr;
    return LoadWavSound(stream, path);
}

std::unique_ptr<CSoundObject> LoadSkinWav(const wxString& name)
{
    std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile(name);
    if (!stream)
        return nullptr;
    return LoadWavSound(*stream, name);
}
