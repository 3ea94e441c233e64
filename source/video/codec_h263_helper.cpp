// The libavcodec state of the H.263 codec.
#include "video/codec_h263_helper.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "video/av_library.h"
#include "video/h263_params.h"

namespace VlmMedia {

namespace {

// libavcodec reports broken pictures (every garbled packet) on stderr by
// default; they belong in the engine log, at debug level.
void LibraryLog(void* object, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !Log::IsEnabled(Log::Debug))
        return;
    char line[512];
    int prefix = 1;
    AvLibrary::Get()->av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    KQ_DEBUG("libavcodec: " << line);
}

void RouteLibraryLog(const AvLibrary& av)
{
    static std::once_flag once;
    std::call_once(once, [&av] { av.av_log_set_callback(LibraryLog); });
}

}  // namespace

CodecH263Helper::CodecH263Helper(const H263Params& params) : m_av(AvLibrary::Get())
{
    if (m_av == nullptr)
        throw Exception("The video libraries cannot be loaded", __FILE__, __LINE__);
    RouteLibraryLog(*m_av);
    try {
        m_decoderCodec = m_av->avcodec_find_decoder(AV_CODEC_ID_H263);
        if (m_decoderCodec == nullptr)
            throw Exception("No H263 decoder present", __FILE__, __LINE__);
        m_encoderCodec = m_av->avcodec_find_encoder(AV_CODEC_ID_H263P);
        if (m_encoderCodec == nullptr)
            throw Exception("No H263 encoder present", __FILE__, __LINE__);
        m_decoder = m_av->avcodec_alloc_context3(m_decoderCodec);
        m_encoder = m_av->avcodec_alloc_context3(m_encoderCodec);
        m_packet = m_av->av_packet_alloc();
        m_decoded = m_av->av_frame_alloc();
        if (m_decoder == nullptr || m_encoder == nullptr || m_packet == nullptr || m_decoded == nullptr)
            throw Exception("Failed to allocate codec", __FILE__, __LINE__);
        // Payloads cut pictures anywhere: the parser finds where each one ends.
        m_parser = m_av->av_parser_init(AV_CODEC_ID_H263);
        if (m_parser == nullptr)
            throw Exception("No H263 parser present", __FILE__, __LINE__);
        if (m_av->avcodec_open2(m_decoder, m_decoderCodec, nullptr) < 0)
            throw Exception("Failed to avcodec_open decoder", __FILE__, __LINE__);

        const CIFResolution& size = params.sizes.at(0);
        m_width = size.Width();
        m_height = size.Height();
        m_encoder->width = m_width;
        m_encoder->height = m_height;
        // MaxBR 0 means no limit was signalled: the library's default rate then.
        if (params.maxBr > 0)
            m_encoder->bit_rate = static_cast<int64_t>(params.maxBr) * 100;
        m_encoder->time_base = AVRational{size.Mpi() * 1001, 30000};
        m_encoder->gop_size = kGopSize;
        m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        m_encoder->max_b_frames = 0;
        if (m_av->avcodec_open2(m_encoder, m_encoderCodec, nullptr) < 0)
            throw Exception("Failed to avcodec_open encoder", __FILE__, __LINE__);
        coded.assign(kCodedBufferSize, 0);
    } catch (...) {
        Close();
        throw;
    }
}

CodecH263Helper::~CodecH263Helper()
{
    Close();
}

void CodecH263Helper::Close()
{
    if (m_parser != nullptr)
        m_av->av_parser_close(m_parser);
    m_parser = nullptr;
    m_av->avcodec_free_context(&m_decoder);
    m_av->avcodec_free_context(&m_encoder);
    m_av->av_packet_free(&m_packet);
    m_av->av_frame_free(&m_decoded);
}

size_t CodecH263Helper::EncodePicture(AVFrame* picture)
{
    picture->pts = m_pictureCounter++;
    if (m_av->avcodec_send_frame(m_encoder, picture) < 0)
        return 0;
    size_t length = 0;
    while (m_av->avcodec_receive_packet(m_encoder, m_packet) == 0) {
        if (m_packet->size > 0 && static_cast<size_t>(m_packet->size) <= kCodedBufferSize) {
            std::memcpy(coded.data(), m_packet->data, static_cast<size_t>(m_packet->size));
            length = static_cast<size_t>(m_packet->size);
        } else if (m_packet->size > 0) {
            KQ_WARNING("CodecH263: a coded picture of " << m_packet->size << " bytes does not fit; dropped");
        }
        m_av->av_packet_unref(m_packet);
    }
    return length;
}

bool CodecH263Helper::DecodeBytes(bool startCode, const uint8_t* data, size_t size, AVFrame* picture)
{
    // The parser may read past the end: it is given the library's zero padding.
    const size_t prefix = startCode ? 2 : 0;
    m_input.assign(prefix, 0);
    m_input.insert(m_input.end(), data, data + size);
    m_input.resize(prefix + size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* at = m_input.data();
    int remaining = static_cast<int>(prefix + size);
    bool complete = false;
    while (remaining > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = m_av->av_parser_parse2(m_parser, m_decoder, &out, &outSize, at, remaining, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0) {
            // Skip the byte that upset it and go on with the rest.
            ++at;
            --remaining;
            continue;
        }
        at += used;
        remaining -= used;
        if (outSize > 0 && DecodePacket(out, outSize, picture))
            complete = true;
        if (used == 0 && outSize == 0)
            break;
    }
    return complete;
}

bool CodecH263Helper::DecodePacket(const uint8_t* data, int size, AVFrame* picture)
{
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = size;
    const int sent = m_av->avcodec_send_packet(m_decoder, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    // The H.263 decoder gives one picture per coded picture; a second
    // receive would empty the frame before reporting that none is left.
    // A receive empties the frame it is given even when it fails, so it
    // fills a frame of our own: a packet with no picture after one that had
    // it must not take away the picture already handed over.
    if (m_av->avcodec_receive_frame(m_decoder, m_decoded) != 0)
        return false;
    m_av->av_frame_unref(picture);
    m_av->av_frame_move_ref(picture, m_decoded);
    return true;
}

}  // namespace VlmMedia
