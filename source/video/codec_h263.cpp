// H.263 video over RTP with the RFC 4629 payload format.
#include "video/codec_h263.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "core/log.h"
#include "video/av_library.h"
#include "video/codec_h263_helper.h"

namespace VlmMedia {

namespace {

void CopyPlane(uint8_t* destination, int destinationLineSize, const uint8_t* source, int sourceLineSize,
               int lineBytes, int lines)
{
    if (lines <= 0 || lineBytes <= 0)
        return;
    if (destinationLineSize == sourceLineSize && sourceLineSize == lineBytes) {
        std::memcpy(destination, source, static_cast<size_t>(lineBytes) * static_cast<size_t>(lines));
        return;
    }
    for (int line = 0; line < lines; ++line)
        std::memcpy(destination + static_cast<ptrdiff_t>(line) * destinationLineSize,
                    source + static_cast<ptrdiff_t>(line) * sourceLineSize, static_cast<size_t>(lineBytes));
}

}  // namespace

CodecH263::CodecH263(const H263Params& params) : m_params(params)
{
    if (params.sizes.empty()) {
        KQ_WARNING("CodecH263: no picture size; the codec codes nothing");
        return;
    }
    try {
        m_helper = std::make_unique<CodecH263Helper>(params);
    } catch (const CodecH263Helper::Exception& e) {
        KQ_WARNING("CodecH263: " << e.what());
        m_helper.reset();
    }
}

CodecH263::~CodecH263() = default;

size_t CodecH263::CutPayload(uint8_t* coded, size_t codedLength, size_t& offset, size_t limit, uint8_t* out,
                             uint32_t& timestampIncrement, bool& last)
{
    if (limit <= kHeaderSize || offset >= codedLength || codedLength < kHeaderSize)
        return 0;
    size_t length = 0;
    if (offset == 0) {
        // The picture starts with the two zero bytes of its start code, which P stands for.
        length = std::min(codedLength, limit);
        out[0] = kPictureStart;
        out[1] = 0x00;
        std::memcpy(out + kHeaderSize, coded + kHeaderSize, length - kHeaderSize);
        offset = length;
        timestampIncrement = kTimestampIncrement;
    } else {
        const size_t remaining = codedLength - offset;
        length = remaining <= limit - kHeaderSize ? remaining + kHeaderSize : limit;
        out[0] = 0x00;
        out[1] = 0x00;
        std::memcpy(out + kHeaderSize, coded + offset, length - kHeaderSize);
        offset += length - kHeaderSize;
        timestampIncrement = 0;
    }
    last = offset >= codedLength;
    return length;
}

long CodecH263::StripHeader(const uint8_t* payload, size_t length, bool& pictureStart)
{
    if (payload == nullptr || length <= 1)
        return -1;
    pictureStart = (payload[0] & 0x04) != 0;
    const bool vrc = (payload[0] & 0x02) != 0;
    const size_t extraHeader = static_cast<size_t>(((payload[0] & 0x01) << 5) | (payload[1] >> 3));
    const size_t headerLength = kHeaderSize + extraHeader + (vrc ? 1 : 0);
    if (length <= headerLength)
        return -1;
    return static_cast<long>(headerLength);
}

int CodecH263::Decode(const uint8_t* payload, size_t length, int& complete, AVFrame* picture)
{
    complete = 0;
    bool pictureStart = false;
    const long headerLength = StripHeader(payload, length, pictureStart);
    if (headerLength < 0)
        return -2;
    if (!m_helper || picture == nullptr)
        return 0;
    const uint8_t* data = payload + headerLength;
    const size_t size = length - static_cast<size_t>(headerLength);
    complete = m_helper->DecodeBytes(pictureStart, data, size, picture) ? 1 : 0;
    return 0;
}

int CodecH263::Encode(uint8_t* out, size_t limit, size_t& length, uint32_t& timestampIncrement, int& last,
                      AVFrame* picture)
{
    length = 0;
    timestampIncrement = 0;
    last = 0;
    if (!m_helper)
        return -2;
    CodecH263Helper& h = *m_helper;
    if (h.codedLength == 0) {
        if (picture == nullptr)
            return -2;
        h.codedLength = h.EncodePicture(picture);
        h.sendOffset = 0;
        if (h.codedLength == 0)
            return -2;
    }
    bool done = false;
    length = CutPayload(h.coded.data(), h.codedLength, h.sendOffset, limit, out, timestampIncrement, done);
    if (length == 0)
        return -2;
    if (done) {
        last = 1;
        h.codedLength = 0;
        h.sendOffset = 0;
    }
    return 0;
}

int CodecH263::GetBuffer(AVFrame* picture)
{
    if (!m_helper || picture == nullptr)
        return -2;
    if (picture->data[0] != nullptr)
        return 0;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = m_helper->EncoderWidth();
    picture->height = m_helper->EncoderHeight();
    return AvLibrary::Get()->av_frame_get_buffer(picture, 0) == 0 ? 0 : -2;
}

int CodecH263::ReleaseBuffer(AVFrame* picture)
{
    // A picture exists only once the video libraries are loaded.
    if (picture != nullptr)
        AvLibrary::Get()->av_frame_unref(picture);
    return 0;
}

int CodecH263::CopyPicture(const AVFrame* source, AVFrame* destination)
{
    if (!m_helper || source == nullptr || destination == nullptr || source->data[0] == nullptr ||
        destination->data[0] == nullptr)
        return -2;
    const int decoderHeight = m_helper->Decoder()->height;
    const int lines = std::min({m_helper->EncoderHeight(), decoderHeight, source->height, destination->height});
    for (int plane = 0; plane < 3; ++plane) {
        const int planeLines = plane == 0 ? lines : lines / 2;
        const int bytes = std::min(source->linesize[plane], destination->linesize[plane]);
        CopyPlane(destination->data[plane], destination->linesize[plane], source->data[plane],
                  source->linesize[plane], bytes, planeLines);
    }
    return 0;
}

int CodecH263::LoadFrame(const uint8_t* data, size_t size, AVFrame* picture)
{
    if (!m_helper || picture == nullptr || data == nullptr)
        return -2;
    const int width = m_helper->EncoderWidth();
    const int height = m_helper->EncoderHeight();
    const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (size != lumaBytes * 3 / 2)
        return -1;
    if (picture->data[0] == nullptr || picture->width != width || picture->height != height)
        return -2;
    // The encoder may still hold a reference to the last picture coded from this buffer.
    if (AvLibrary::Get()->av_frame_make_writable(picture) < 0)
        return -2;
    const size_t chromaBytes = lumaBytes / 4;
    const uint8_t* planes[3] = {data, data + lumaBytes, data + lumaBytes + chromaBytes};
    for (int plane = 0; plane < 3; ++plane) {
        const int planeWidth = plane == 0 ? width : width / 2;
        const int planeHeight = plane == 0 ? height : height / 2;
        CopyPlane(picture->data[plane], picture->linesize[plane], planes[plane], planeWidth,
                  std::min(picture->linesize[plane], planeWidth), planeHeight);
    }
    return 0;
}

int CodecH263::GetPictureSize(int& width, int& height)
{
    if (!m_helper)
        return -2;
    width = m_helper->Decoder()->width;
    height = m_helper->Decoder()->height;
    return 0;
}

}  // namespace VlmMedia
