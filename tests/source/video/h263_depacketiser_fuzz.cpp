// Fuzzes the RFC 4629 depacketiser and the H.263 decoder behind it. The
// input is a run of payloads, each behind a two-byte big-endian length, fed
// in order to one codec so that partial pictures carry over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

#include "video/codec_h263.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VlmMedia::CodecH263 codec(H263Params({CIFResolution(176, 144, 15.0f)}));
    AVFrame* picture = av_frame_alloc();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 2);
        at += 2;
        // A heap copy of exactly the payload, so that any read past it is caught.
        std::unique_ptr<uint8_t[]> payload(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(payload.get(), data + at, length);
        at += length;
        int complete = 0;
        const int result = codec.Decode(payload.get(), length, complete, picture);
        if (result != 0 && result != -2)
            __builtin_trap();
        if (complete) {
            int width = 0, height = 0;
            if (codec.GetPictureSize(width, height) != 0 || picture->data[0] == nullptr)
                __builtin_trap();
            // Touch the decoded picture's last luma line: ASan reports a short one.
            volatile uint8_t sum = 0;
            const uint8_t* line = picture->data[0] + static_cast<ptrdiff_t>(picture->height - 1) * picture->linesize[0];
            for (int i = 0; i < picture->width; ++i)
                sum = static_cast<uint8_t>(sum + line[i]);
        }
    }
    av_frame_free(&picture);
    return 0;
}
