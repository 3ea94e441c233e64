// Libraries the engine loads when first needed: a library or function that
// is missing is logged and answered with null, and spandsp and libtiff stay
// out of the process until a G.726 coder or a fax document needs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "codecs/codec_g726.h"
#include "codecs/spandsp_library.h"
#include "core/shared_library.h"
#include "fax/tiff_library.h"
#include "log_capture.h"

namespace {

// Whether a file whose name holds `name` is mapped into this process.
bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsLoggedAndNull)
{
    LogCapture log;
    EXPECT_EQ(SharedLibrary::Open("libkq-nowhere.so.7", "Test"), nullptr);
    EXPECT_TRUE(log.Contains("Test: cannot load libkq-nowhere.so.7")) << log.Text();

    void* libc = SharedLibrary::Open("libc.so.6", "Test");
    ASSERT_NE(libc, nullptr);
    size_t (*length)(const char*) = nullptr;
    ASSERT_TRUE(SharedLibrary::Find(libc, "strlen", length, "Test"));
    EXPECT_EQ(length("four"), 4u);
    int (*missing)() = nullptr;
    EXPECT_FALSE(SharedLibrary::Find(libc, "kq_no_such_function", missing, "Test"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(log.Contains("Test: kq_no_such_function is missing from its library")) << log.Text();
}

// What the fresh process below finds, as its exit code: 0 when sound.
int LoadedOnlyWhenFirstNeeded()
{
    if (Mapped("libspandsp") || Mapped("libtiff"))
        return 1;
    const TiffLibrary* tiff = TiffLibrary::Get();
    if (!tiff || TiffLibrary::Get() != tiff || !Mapped("libtiff") || Mapped("libspandsp"))
        return 2;
#define KQ_CHECK_SET(name)                                                                                              \
    if (!tiff->name)                                                                                                    \
        return 3;
    KQ_TIFF_FUNCTIONS(KQ_CHECK_SET)
#undef KQ_CHECK_SET
    CodecG726 codec;
    if (!codec.IsReady() || !Mapped("libspandsp"))
        return 4;
    const SpanDspLibrary* spandsp = SpanDspLibrary::Get();
    if (!spandsp)
        return 5;
#define KQ_CHECK_SET(name)                                                                                              \
    if (!spandsp->name)                                                                                                 \
        return 6;
    KQ_SPANDSP_FUNCTIONS(KQ_CHECK_SET)
#undef KQ_CHECK_SET
    return 0;
}

TEST(SharedLibraryDeathTest, SpanDspAndLibtiffComeWithTheirFirstUserNotWithTheEngine)
{
    // In a fresh process (the test program runs again for this test alone),
    // where nothing has made a coder or opened a document yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(LoadedOnlyWhenFirstNeeded()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
