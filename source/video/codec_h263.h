// H.263 video over RTP: libavcodec's H.263+ encoder and H.263 decoder behind
// the RFC 4629 payload format.
#pragma once

#include <memory>

#include "video/h263_params.h"
#include "video/video_codec.h"

namespace VlmMedia {

class CodecH263Helper;

// Runs on the video stream's thread, except GetBuffer and LoadFrame, which
// the caller of SendVideoFrame runs; those read only the encoder's picture
// size, fixed at construction, and need no lock.
class CodecH263 : public VideoCodec {
public:
    // RFC 4629 payload header: 5 bits RR, P, V, 6 bits PLEN, 3 bits PEBIT.
    static constexpr size_t kHeaderSize = 2;
    // The first payload of a picture: P set, standing for the two zero bytes of the start code.
    static constexpr uint8_t kPictureStart = 0x04;
    // RTP timestamp step per picture (90 kHz clock); the engine sends at most 30 pictures a second.
    static constexpr uint32_t kTimestampIncrement = 3000;

    // Uses the first picture size and MaxBR of `params` (which must hold a
    // size). A coder that cannot be set up leaves the codec without state:
    // Encode and GetPictureSize give -2, Decode decodes nothing.
    explicit CodecH263(const H263Params& params);
    ~CodecH263() override;

    bool HasCoder() const { return m_helper != nullptr; }

    int Decode(const uint8_t* payload, size_t length, int& complete, AVFrame* picture) override;
    int Encode(uint8_t* out, size_t limit, size_t& length, uint32_t& timestampIncrement, int& last,
               AVFrame* picture) override;
    int GetBuffer(AVFrame* picture) override;
    int ReleaseBuffer(AVFrame* picture) override;
    int CopyPicture(const AVFrame* source, AVFrame* destination) override;
    int LoadFrame(const uint8_t* data, size_t size, AVFrame* picture) override;
    int GetPictureSize(int& width, int& height) override;

    // The RFC 4629 packetiser on its own, for a coded picture already in
    // hand: the next payload of `coded` after `offset` bytes were sent.
    // Returns the payload length (0 when `limit` leaves no room) and moves
    // `offset`; `last` tells whether the picture is done.
    static size_t CutPayload(uint8_t* coded, size_t codedLength, size_t& offset, size_t limit, uint8_t* out,
                             uint32_t& timestampIncrement, bool& last);
    // Where the picture data of an RFC 4629 payload starts, and whether two
    // zero bytes stand in front of it; -1 when the payload is too short.
    static long StripHeader(const uint8_t* payload, size_t length, bool& pictureStart);

    const H263Params& Params() const { return m_params; }

private:
    H263Params m_params;
    std::unique_ptr<CodecH263Helper> m_helper;
};

}  // namespace VlmMedia
