// Shared body of the codec decoder fuzz targets: the input is a stream of
// packets, each a four-byte header (lost-packet flag and room for PCM, then
// the payload length, both big-endian) and a payload, decoded into buffers of exactly the sizes given so that ASan sees
// any byte read or written past them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/audio_codec.h"

namespace codec_fuzz {

// The receive room the streams offer, and the longest payload one packet may carry.
inline constexpr int kMaxRoom = 2048;
inline constexpr int kMaxPayload = 1500;

inline void Run(AudioCodec& codec, const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + 4 <= size) {
        const int room = ((data[at] << 8 | data[at + 1]) & 0x7FFF) % (kMaxRoom + 1);
        const bool lost = (data[at] & 0x80) != 0;
        const int length = (data[at + 2] << 8 | data[at + 3]) % (kMaxPayload + 1);
        at += 4;
        const int available = static_cast<int>(std::min<size_t>(size - at, static_cast<size_t>(length)));
        std::vector<int16_t> pcm(room);
        if (lost) {
            int samples = room;
            codec.Conceal(samples, pcm.data());
            if (samples < 0 || samples > room)
                __builtin_trap();
            continue;
        }
        std::vector<uint8_t> payload(data + at, data + at + available);
        at += available;
        int bytes = available, samples = room;
        codec.Decode(bytes, payload.data(), samples, pcm.data());
        if (bytes < 0 || bytes > available || samples < 0 || samples > room)
            __builtin_trap();
    }
}

}  // namespace codec_fuzz
