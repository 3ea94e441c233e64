// The engine's table of media formats, indexed by codec id, and the
// predicates that say which formats the SIP, IAX2 and video sides accept.
#pragma once

#include <cstdint>
#include <string_view>

// One media format: what the SDP announces and what the streams time by.
struct AudioCodecInfo {
    int32_t PayloadType;   // RTP payload type announced and expected on the wire
    const char* Name;      // rtpmap encoding name; compared without regard to case
    uint64_t ClockRate;    // RTP clock in Hz; for audio also the PCM sample rate
    uint16_t FrameMs;      // packet length in ms (0 = not set); an audio stream's send interval
    uint8_t Dynamic;       // 1 when the number may be replaced by the peer's during negotiation
};

// The number of codec ids (0 to 31).
inline constexpr int kAudioCodecCount = 32;
// Stored wherever a codec id means "no codec chosen".
inline constexpr int kNoCodec = 255;

// Codec ids that other parts of the engine switch on.
enum AudioCodecId : int {
    CODEC_PCMU = 0,
    CODEC_GSM = 1,
    CODEC_G723 = 2,
    CODEC_PCMA = 6,
    CODEC_G722 = 7,
    CODEC_G729 = 16,
    CODEC_H263 = 23,
    CODEC_SPEEX_NB = 24,
    CODEC_SPEEX_WB = 25,
    CODEC_SPEEX_UWB = 26,
    CODEC_ILBC_30 = 27,
    CODEC_ILBC_20 = 28,
    CODEC_G726_32 = 29,
    CODEC_H263_1998 = 30,
    CODEC_TELEPHONE_EVENT = 31,
};

// Constant from program start; any thread may read it without a lock.
// Index only with an id that passed a predicate below or that the engine made.
extern const AudioCodecInfo AudioCodecs[kAudioCodecCount];

// Formats a SIP codec list may hold.
bool IsSipCodec(unsigned id);
// Formats an IAX2 codec list may hold, and that go on an SDP audio line.
bool IsIaxCodec(unsigned id);
// The H.263 kinds the video stream handles.
bool IsVideoCodec(unsigned id);

// The lowest id whose name matches without regard to case, or kNoCodec.
int FindCodecByName(std::string_view name);
