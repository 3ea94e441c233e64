// The coder a video stream uses: pictures to RTP payloads and back.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFrame;

namespace VlmMedia {

class VideoCodec {
public:
    virtual ~VideoCodec() = default;

    // Feeds one RTP payload to the decoder; `complete` is 1 when a whole
    // picture was decoded into `picture` during this call. 0, or -2 for a
    // payload too short for its header.
    virtual int Decode(const uint8_t* payload, size_t length, int& complete, AVFrame* picture) = 0;
    // The next payload (at most `limit` bytes) of the current coded picture,
    // coding `picture` first when none is pending. `timestampIncrement` is
    // the RTP timestamp step to take before sending it; `last` is 1 on the
    // picture's last payload. 0, or -2 when nothing could be coded.
    virtual int Encode(uint8_t* out, size_t limit, size_t& length, uint32_t& timestampIncrement, int& last,
                       AVFrame* picture) = 0;
    // Gives `picture` pixel memory for the encoder's picture size. 0 or -2.
    virtual int GetBuffer(AVFrame* picture) = 0;
    virtual int ReleaseBuffer(AVFrame* picture) = 0;
    // Copies a decoded picture into another one. 0 or -2.
    virtual int CopyPicture(const AVFrame* source, AVFrame* destination) = 0;
    // Copies a raw YUV 4:2:0 camera picture (planes after each other, no
    // gaps) into `picture`. 0, or -1 for a size other than the encoder's.
    virtual int LoadFrame(const uint8_t* data, size_t size, AVFrame* picture) = 0;
    // The size of the pictures being decoded. 0 or -2.
    virtual int GetPictureSize(int& width, int& height) = 0;
};

}  // namespace VlmMedia
