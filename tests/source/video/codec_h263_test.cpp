// The H.263 codec: RFC 4629 payloads cut and stripped byte for byte, and
// pictures through libavcodec's encoder and decoder and back.
#include <gtest/gtest.h>

#include <random>

extern "C" {
#include <libavutil/frame.h>
}

#include "source/video/video_test_pattern.h"
#include "video/codec_h263.h"

using VlmMedia::CodecH263;

namespace {

// Tests CodecH263 from the byte level up. CutPayload and StripHeader are static and are checked on
// made-up data first; then whole codecs encode, cut, strip and decode pictures. In the round trip
// a sender loads a picture and calls Encode until it reports the last payload, and a second codec
// decodes each payload as it comes. The remaining tests cover sizes without an encoder, wrong
// frame lengths, a payload that completes a picture midway and a coded picture that is too large.
constexpr size_t kLimit = 1350;

struct Payload {
    std::vector<uint8_t> bytes;
    uint32_t increment;
    bool last;
};

// Collects payloads until CutPayload reports the last one; offset carries the position from call
// to call. A length of 0 also ends the loop, so a refusal cannot make it run forever. The
// increment starts at 99, a value no case expects, so one left unset shows up.
std::vector<Payload> Cut(std::vector<uint8_t> coded, size_t limit)
{
    std::vector<Payload> payloads;
    size_t offset = 0;
    bool last = false;
    while (!last) {
        std::vector<uint8_t> out(limit);
        uint32_t increment = 99;
        const size_t length = CodecH263::CutPayload(coded.data(), coded.size(), offset, limit, out.data(), increment, last);
        if (length == 0)
            break;
        out.resize(length);
        payloads.push_back({out, increment, last});
    }
    return payloads;
}

// Bytes follow i * 7 + 3 modulo 256, which runs through all 256 values before repeating, so lost
// or shifted data is noticed. The first two are zero as in a picture's start code, because the
// packetiser drops them in favour of its header.
std::vector<uint8_t> CodedPicture(size_t length)
{
    std::vector<uint8_t> coded(length);
    for (size_t i = 0; i < length; ++i)
        coded[i] = static_cast<uint8_t>(i * 7 + 3);
    coded[0] = 0;
    coded[1] = 0;
    return coded;
}

TEST(CodecH263, PacketiserCutsCodedPictures)
{
    struct Case {
        size_t coded;
        std::vector<size_t> lengths;
    };
    // The first payload's two header bytes take the place of the two zeros, so it covers 1350
    // coded bytes; later ones add a header and cover 1348. For 3000 that leaves 1650, then 302,
    // and 302 + 2 gives 304. For 1351 one byte is left, which makes a payload of 3.
    const Case cases[] = {
        {1000, {1000}},
        {1350, {1350}},
        {1351, {1350, 3}},
        {3000, {1350, 1350, 304}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> coded = CodedPicture(c.coded);
        const std::vector<Payload> payloads = Cut(coded, kLimit);
        ASSERT_EQ(payloads.size(), c.lengths.size()) << c.coded;
        std::vector<uint8_t> joined = {0, 0};
        for (size_t i = 0; i < payloads.size(); ++i) {
            const Payload& p = payloads[i];
            EXPECT_EQ(p.bytes.size(), c.lengths[i]) << c.coded << " payload " << i;
            EXPECT_EQ(p.bytes[0], i == 0 ? 0x04 : 0x00) << c.coded << " payload " << i;
            EXPECT_EQ(p.bytes[1], 0x00) << c.coded << " payload " << i;
            // The increment comes with the first payload alone, so the rest of the picture does
            // not move the timestamp on.
            EXPECT_EQ(p.increment, i == 0 ? 3000u : 0u) << c.coded << " payload " << i;
            EXPECT_EQ(p.last, i + 1 == payloads.size()) << c.coded << " payload " << i;
            joined.insert(joined.end(), p.bytes.begin() + 2, p.bytes.end());
        }
        // Header P standing for the start code's two zero bytes: the data comes back whole.
        EXPECT_EQ(joined, coded) << c.coded;
    }
}

TEST(CodecH263, HeaderLengths)
{
    struct Case {
        std::vector<uint8_t> payload;
        long header;
        bool pictureStart;
    };
    // In 0x02 0x18 the bit 0x02 is V, and PLEN is the lowest bit of the first byte followed by the
    // top five of the second: 0 00011, or 3. The header is then 2 + 1 + 3 = 6 bytes. At least one
    // byte must follow it, so the same payload cut to 6 bytes gives -1. The bit 0x04 marks a
    // picture start.
    const Case cases[] = {
        {{0x04, 0x00, 0x80, 0x02}, 2, true},
        {{0x00, 0x00, 0x12}, 2, false},
        // PLEN 3 with V: two header bytes, the VRC byte, three bytes of picture header.
        {{0x02, 0x18, 1, 2, 3, 4, 0xAA}, 6, false},
        {{0x06, 0x18, 1, 2, 3, 4, 0xAA, 0xBB}, 6, true},
        {{0x02, 0x18, 1, 2, 3, 4}, -1, false},
        {{0x04, 0x00}, -1, true},
        {{0x04}, -1, false},
        {{}, -1, false},
        // PLEN 63 needs 65 header bytes.
        {std::vector<uint8_t>(40, 0xFF), -1, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool pictureStart = false;
        const Case& c = cases[i];
        EXPECT_EQ(CodecH263::StripHeader(c.payload.empty() ? nullptr : c.payload.data(), c.payload.size(),
                                         pictureStart),
                  c.header)
            << "case " << i;
        // The flag is compared only when a header was accepted; in the refused cases the table's
        // value plays no part.
        if (c.header > 0)
            EXPECT_EQ(pictureStart, c.pictureStart) << "case " << i;
    }
}

struct FrameDeleter {
    // av_frame_free also sets the pointer it is given to null; here that is the parameter, not the
    // one held by the unique_ptr.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Returning a temporary builds the codec directly in the caller's variable, so it need not be
// copyable or movable.
CodecH263 MakeCodec(int width, int height, int maxBr)
{
    H263Params params({CIFResolution(width, height, 15.0f)});
    params.maxBr = maxBr;
    return CodecH263(params);
}

TEST(CodecH263, ShortPayloadsGiveMinusTwo)
{
    CodecH263 codec = MakeCodec(176, 144, 2560);
    ASSERT_TRUE(codec.HasCoder());
    Frame picture(av_frame_alloc());
    // Starts at 7 so that the check for 0 below proves Decode resets it even when it refuses the
    // payload.
    int complete = 7;
    const uint8_t twoBytes[] = {0x04, 0x00};
    EXPECT_EQ(codec.Decode(twoBytes, sizeof twoBytes, complete, picture.get()), -2);
    EXPECT_EQ(codec.Decode(twoBytes, 1, complete, picture.get()), -2);
    EXPECT_EQ(complete, 0);
    // Garbage behind a valid header is absorbed.
    const uint8_t garbage[] = {0x04, 0x00, 0x81, 0xFF, 0x13, 0x00, 0x00, 0x80, 0x02, 0x1C};
    EXPECT_EQ(codec.Decode(garbage, sizeof garbage, complete, picture.get()), 0);
}

TEST(CodecH263, SizesTheEncoderCannotOpenLeaveNoCoder)
{
    // H.263 counts picture widths in steps of four pixels, which 174 does not fit. The calls that
    // need the encoder then give -2, while Decode still takes a payload.
    CodecH263 codec = MakeCodec(174, 144, 2560);
    EXPECT_FALSE(codec.HasCoder());
    Frame picture(av_frame_alloc());
    uint8_t out[kLimit];
    size_t length = 0;
    uint32_t increment = 0;
    int last = 0, width = 0, height = 0, complete = 0;
    EXPECT_EQ(codec.Encode(out, kLimit, length, increment, last, picture.get()), -2);
    EXPECT_EQ(codec.GetPictureSize(width, height), -2);
    const uint8_t payload[] = {0x04, 0x00, 0x80, 0x02, 0x1C};
    EXPECT_EQ(codec.Decode(payload, sizeof payload, complete, picture.get()), 0);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(codec.GetBuffer(picture.get()), -2);
}

TEST(CodecH263, LoadFrameTakesExactlyOnePictureOfTheEncodersSize)
{
    CodecH263 codec = MakeCodec(176, 144, 2560);
    Frame picture(av_frame_alloc());
    ASSERT_EQ(codec.GetBuffer(picture.get()), 0);
    EXPECT_EQ(picture->width, 176);
    const std::vector<uint8_t> data = videotest::Pattern(176, 144, 0);
    // The buffer must be exactly 176 * 144 * 3 / 2 = 38016 bytes; one less or one more is refused.
    EXPECT_EQ(codec.LoadFrame(data.data(), data.size() - 1, picture.get()), -1);
    EXPECT_EQ(codec.LoadFrame(data.data(), data.size() + 1, picture.get()), -1);
    ASSERT_EQ(codec.LoadFrame(data.data(), data.size(), picture.get()), 0);
    // Rows in the frame may be padded, so they are linesize apart, while the input rows are packed
    // at 176.
    EXPECT_EQ(picture->data[0][10 * picture->linesize[0] + 5], data[10 * 176 + 5]);
    // The third plane starts after 25344 luma and 6336 bytes of the first chroma plane, at 31680,
    // and its rows are 88 wide.
    EXPECT_EQ(picture->data[2][3 * picture->linesize[2] + 4], data[176 * 144 * 5 / 4 + 3 * 88 + 4]);
}

// Encodes `count` pictures into payloads and feeds them to a second codec;
// returns the luma PSNR of every picture it decoded.
std::vector<double> RoundTrip(int width, int height, int count, size_t* largestPayload)
{
    CodecH263 sender = MakeCodec(width, height, 2560);
    CodecH263 receiver = MakeCodec(width, height, 2560);
    EXPECT_TRUE(sender.HasCoder());
    Frame camera(av_frame_alloc());
    Frame decoded(av_frame_alloc());
    EXPECT_EQ(sender.GetBuffer(camera.get()), 0);
    // Pictures come out of the decoder later than they go in, so the originals are kept for
    // comparison.
    std::vector<std::vector<uint8_t>> sent;
    std::vector<double> psnr;
    for (int index = 0; index < count; ++index) {
        sent.push_back(videotest::Pattern(width, height, index));
        EXPECT_EQ(sender.LoadFrame(sent.back().data(), sent.back().size(), camera.get()), 0);
        int last = 0;
        bool first = true;
        while (!last) {
            uint8_t out[kLimit];
            size_t length = 0;
            uint32_t increment = 0;
            // The same frame is passed until last is set: the first call starts the picture and
            // the later ones fetch the rest of it.
            EXPECT_EQ(sender.Encode(out, kLimit, length, increment, last, camera.get()), 0);
            if (length == 0)
                return psnr;
            EXPECT_EQ(increment, first ? 3000u : 0u);
            EXPECT_EQ(out[0], first ? 0x04 : 0x00);
            *largestPayload = std::max(*largestPayload, length);
            first = false;
            int complete = 0;
            EXPECT_EQ(receiver.Decode(out, length, complete, decoded.get()), 0);
            if (complete) {
                int w = 0, h = 0;
                EXPECT_EQ(receiver.GetPictureSize(w, h), 0);
                EXPECT_EQ(w, width);
                EXPECT_EQ(h, height);
                EXPECT_EQ(decoded->width, width);
                // The number of results so far is the index of the picture just decoded, which
                // holds as long as the decoder gives them in order and skips none.
                psnr.push_back(videotest::LumaPsnr(sent[psnr.size()], width, height, decoded->data[0],
                                                   decoded->linesize[0]));
            }
        }
    }
    return psnr;
}

TEST(CodecH263, PicturesSurviveTheRoundTrip)
{
    for (auto [width, height] : {std::pair{176, 144}, std::pair{352, 288}}) {
        size_t largest = 0;
        const std::vector<double> psnr = RoundTrip(width, height, 12, &largest);
        // A picture is complete once the next one's start code arrives.
        ASSERT_GE(psnr.size(), 11u) << width;
        for (size_t i = 0; i < psnr.size(); ++i)
            EXPECT_GE(psnr[i], 30.0) << width << "x" << height << " picture " << i;
        EXPECT_LE(largest, kLimit);
    }
}

TEST(CodecH263, APictureCompletedByAPayloadStaysWhenTheRestOfItGivesNone)
{
    // One payload (found by fuzzing): it completes a picture, and the coded
    // data after it goes to the decoder without giving another.
    const std::vector<uint8_t> payload = {
        0x04, 0x00, 0x80, 0x02, 0x1c, 0xa0, 0x14, 0x00, 0xb1, 0xc0, 0x0b, 0x16,
        0x00, 0xb1, 0x03, 0x07, 0xe0, 0x0b, 0xf2, 0x45, 0xe8, 0x1c, 0x10, 0x57,
        0x92, 0x00, 0x59, 0x60, 0x05, 0x00, 0x00, 0x80, 0x02, 0x1c, 0x30, 0x10,
        0x20, 0xc1, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xea, 0x67, 0x4e, 0x8d,
        0x28, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x01, 0x30, 0x20, 0x20,
        0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xff, 0xff, 0x7f, 0x00,
        0x00, 0x80, 0x32, 0x0c, 0x04, 0x80, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
        0x20, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0xe0,
    };
    CodecH263 codec(H263Params({CIFResolution(176, 144, 15.0f)}));
    AVFrame* picture = av_frame_alloc();
    ASSERT_NE(picture, nullptr);
    int complete = 0;
    ASSERT_EQ(codec.Decode(payload.data(), payload.size(), complete, picture), 0);
    // The return value alone does not tell: Decode also gives 0 for a payload that completes
    // nothing.
    EXPECT_EQ(complete, 1);
    EXPECT_NE(picture->data[0], nullptr) << "the completed picture was taken away again";
    EXPECT_GT(picture->width, 0);
    av_frame_free(&picture);
}

TEST(CodecH263, CodedPicturesTooLargeForTheBufferAreDropped)
{
    CodecH263 codec = MakeCodec(1408, 1152, 1000000);
    ASSERT_TRUE(codec.HasCoder());
    Frame camera(av_frame_alloc());
    ASSERT_EQ(codec.GetBuffer(camera.get()), 0);
    std::vector<uint8_t> noise(1408 * 1152 * 3 / 2);
    // A fixed seed gives the same noise on each run. Noise hardly compresses, which makes the
    // coded picture as large as possible.
    std::mt19937 random(1);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    ASSERT_EQ(codec.LoadFrame(noise.data(), noise.size(), camera.get()), 0);
    uint8_t out[kLimit];
    size_t length = 0;
    uint32_t increment = 0;
    int last = 0;
    EXPECT_EQ(codec.Encode(out, kLimit, length, increment, last, camera.get()), -2);
    EXPECT_EQ(length, 0u);
    // The next, small picture goes out whole.
    const std::vector<uint8_t> flat(noise.size(), 128);
    ASSERT_EQ(codec.LoadFrame(flat.data(), flat.size(), camera.get()), 0);
    EXPECT_EQ(codec.Encode(out, kLimit, length, increment, last, camera.get()), 0);
    // The picture-start header shows that Encode began the new picture and did not go on with
    // remains of the dropped one.
    EXPECT_EQ(out[0], 0x04);
}

}  // namespace
