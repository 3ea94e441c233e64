// The video libraries, loaded by the engine when video first needs them.
#include <gtest/gtest.h>

#include "video/av_library.h"

namespace {

using VlmMedia::AvLibrary;

// Loads the codec libraries through AvLibrary::Get, checks that a second call returns the same
// object with its listed functions filled in, and uses some of them on a picture.
TEST(AvLibrary, LoadsOnceWithEveryFunctionAndMakesPictures)
{
    const AvLibrary* av = AvLibrary::Get();
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(AvLibrary::Get(), av) << "loaded once";
#define KQ_EXPECT_SET(name) EXPECT_NE(av->name, nullptr) << #name;
    KQ_AVCODEC_FUNCTIONS(KQ_EXPECT_SET)
    KQ_AVUTIL_FUNCTIONS(KQ_EXPECT_SET)
#undef KQ_EXPECT_SET
    AVFrame* picture = av->av_frame_alloc();
    ASSERT_NE(picture, nullptr);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 176;
    picture->height = 144;
    // Format, width and height must be set before this call, which sizes the planes from them.
    EXPECT_EQ(av->av_frame_get_buffer(picture, 0), 0);
    EXPECT_NE(picture->data[0], nullptr);
    av->av_frame_free(&picture);
    EXPECT_EQ(picture, nullptr);
    EXPECT_NE(av->avcodec_find_decoder(AV_CODEC_ID_H263), nullptr);
}

}  // namespace
