// The codec table and its predicates.
#include "codecs/audio_codecs.h"

#include "core/text_case.h"

namespace {

// Bit n set admits codec id n.
constexpr uint32_t kSipCodecMask = 0xd9010043u;
constexpr uint32_t kIaxCodecMask = 0x3f0103c7u;
// Ids 30 and 31 are video and the event format, never an IAX2 voice format.
constexpr unsigned kIaxCodecLimit = 30;

}  // namespace

// Ids 0 to 23 are RFC 3551's static payload types; 24 to 31 carry our own
// choice of dynamic numbers, which the SDP answer may replace.
constinit const AudioCodecInfo AudioCodecs[kAudioCodecCount] = {
    {0, "PCMU", 8000, 20, 0},
    {3, "GSM", 8000, 20, 0},
    {4, "G723", 8000, 30, 0},
    {5, "DVI4", 8000, 0, 0},
    {6, "DVI4", 16000, 0, 0},
    {7, "LPC", 8000, 0, 0},
    {8, "PCMA", 8000, 20, 0},
    {9, "G722", 8000, 0, 0},
    {10, "L16", 44100, 0, 0},
    {11, "L16", 44100, 0, 0},
    {12, "QCELP", 8000, 0, 0},
    {13, "CN", 8000, 0, 0},
    {14, "MPA", 90000, 0, 0},
    {15, "G728", 8000, 0, 0},
    {16, "DVI4", 11025, 0, 0},
    {17, "DVI4", 22050, 0, 0},
    {18, "G729", 8000, 20, 0},
    {25, "CelB", 90000, 0, 0},
    {26, "JPEG", 90000, 0, 0},
    {28, "nv", 90000, 0, 0},
    {31, "H261", 90000, 0, 0},
    {32, "MPV", 90000, 0, 0},
    {33, "MP2T", 90000, 0, 0},
    {34, "H263", 90000, 0, 0},
    {110, "speex", 8000, 20, 1},
    {111, "speex", 16000, 20, 1},
    {112, "speex", 32000, 20, 1},
    {98, "iLBC", 8000, 30, 1},
    {97, "iLBC", 8000, 20, 1},
    {99, "G726-32", 8000, 20, 1},
    {115, "H263-1998", 90000, 0, 1},
    {101, "telephone-event", 8000, 0, 1},
};

bool IsSipCodec(unsigned id)
{
    return id < kAudioCodecCount && ((kSipCodecMask >> id) & 1u) != 0;
}

bool IsIaxCodec(unsigned id)
{
    return id < kIaxCodecLimit && ((kIaxCodecMask >> id) & 1u) != 0;
}

bool IsVideoCodec(unsigned id)
{
    return id == CODEC_H263 || id == CODEC_H263_1998;
}

int FindCodecByName(std::string_view name)
{
    for (int id = 0; id < kAudioCodecCount; ++id) {
        if (EqualsIgnoringCase(AudioCodecs[id].Name, name))
            return id;
    }
    return kNoCodec;
}
