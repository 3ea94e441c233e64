// Fuzz target: arbitrary payloads into the iLBC decoder and its wrapper.
// Byte 0 picks the mode (bit 0: 30 ms), the enhancer (bit 1) and a loss after
// every frame (bit 2); the rest is cut into frame-sized payloads, the last one
// possibly short. Each payload sits in its own exact-size buffer so that a
// read past it is caught.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/codec_ilbc.h"
#include "codecs/ilbc/ilbc_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool mode30 = data[0] & 1;
    const bool enhancer = data[0] & 2;
    const bool losses = data[0] & 4;
    ++data;
    --size;

    ilbc::DecoderState decoder;
    ilbc::decoder_init(decoder, mode30 ? 30 : 20, enhancer);
    const size_t frame = static_cast<size_t>(ilbc::decoder_frame_bytes(decoder));
    const int length = ilbc::decoder_block_length(decoder);
    float out[ilbc::kMaxBlockLength];
    for (size_t at = 0; at < size; at += frame) {
        const std::vector<uint8_t> payload(data + at, data + at + std::min(frame, size - at));
        ilbc::decode_frame(decoder, payload.data(), payload.size(), out);
        for (int i = 0; i < length; ++i)
            if (!std::isfinite(out[i]))
                std::abort();
        if (losses)
            ilbc::conceal_frame(decoder, out);
    }

    CodeciLBC codec(mode30, enhancer);
    const std::vector<uint8_t> whole(data, data + size);
    int bytes = static_cast<int>(whole.size());
    std::vector<int16_t> pcm(2048);
    int room = static_cast<int>(pcm.size());
    codec.Decode(bytes, whole.data(), room, pcm.data());
    room = static_cast<int>(pcm.size());
    codec.Conceal(room, pcm.data());
    return 0;
}
