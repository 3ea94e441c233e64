// The libavcodec state of the H.263 codec: an H.263 decoder with its parser,
// an H.263+ encoder and the current coded picture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base_exception.h"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
class H263Params;

namespace VlmMedia {

struct AvLibrary;

// Used by the video stream's thread only; the fields that LoadFrame and
// GetBuffer read from other threads (the encoder's picture size) are fixed
// once constructed. No lock.
class CodecH263Helper {
public:
    class Exception : public BaseException {
    public:
        using BaseException::BaseException;
        const char* Name() const override { return "CodecH263Helper::Exception"; }
    };

    // Room for one coded picture; a larger one is dropped, never cut.
    static constexpr size_t kCodedBufferSize = 65536;
    // Group of pictures: an intra picture at least this often, so a lost packet heals.
    static constexpr int kGopSize = 10;

    // Throws Exception when a coder cannot be found or opened.
    explicit CodecH263Helper(const H263Params& params);
    CodecH263Helper(const CodecH263Helper&) = delete;
    CodecH263Helper& operator=(const CodecH263Helper&) = delete;
    ~CodecH263Helper();

    // Codes `picture` into the coded buffer; its length, 0 when nothing came out.
    size_t EncodePicture(AVFrame* picture);
    // Feeds picture data (an H.263 byte stream, cut anywhere), after two
    // zero bytes when `startCode`, to the parser and decoder; true when a
    // picture was decoded into `picture`.
    bool DecodeBytes(bool startCode, const uint8_t* data, size_t size, AVFrame* picture);

    AVCodecContext* Decoder() const { return m_decoder; }
    int EncoderWidth() const { return m_width; }
    int EncoderHeight() const { return m_height; }

    std::vector<uint8_t> coded;  // kCodedBufferSize bytes
    size_t codedLength = 0;      // 0: no coded picture pending
    size_t sendOffset = 0;       // bytes of it already in payloads

private:
    void Close();
    bool DecodePacket(const uint8_t* data, int size, AVFrame* picture);

    const AvLibrary* m_av;
    const AVCodec* m_decoderCodec = nullptr;
    const AVCodec* m_encoderCodec = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_decoded = nullptr;  // each decoded picture, before it goes to the caller's
    int64_t m_pictureCounter = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_input;  // payload data with the decoder's zero padding
};

}  // namespace VlmMedia
