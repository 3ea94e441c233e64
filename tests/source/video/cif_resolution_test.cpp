// Picture sizes: MPI from the frame rate, the standard names, and one fmtp
// picture-size parameter read into a size.
#include <gtest/gtest.h>

#include "video/cif_resolution.h"

namespace {

// Checks how CIFResolution turns a frame rate, a pair of dimensions, a name or a picture-size
// parameter into a size with its name, type and MPI. Most tests walk a table of inputs and
// expected fields, and the last one expects an exception with an exact message.
TEST(CIFResolution, MpiFromFrameRate)
{
    struct Case {
        float rate;
        int mpi;
    };
    // The expected values fit 29.97 / rate, cut to a whole number and held between 1 and 32: 14
    // gives 2.14 and so 2, 5 gives 5.99 and so 5, 30 gives 0.999 and is raised to 1, and 0.5 gives
    // 59.94 and stops at 32.
    for (Case c : {Case{30.0f, 1}, Case{15.0f, 1}, Case{14.0f, 2}, Case{5.0f, 5}, Case{0.5f, 32}})
        EXPECT_EQ(CIFResolution::MpiFromFrameRate(c.rate), c.mpi) << c.rate;
}

TEST(CIFResolution, StandardSizesAreNamedCustomOnesAreNot)
{
    CIFResolution cif(352, 288, 15.0f);
    EXPECT_EQ(cif.Name(), "CIF");
    EXPECT_EQ(cif.SizeType(), CIFResolution::CIF);
    // An integer third argument is the MPI itself, whereas a float is a frame rate.
    CIFResolution qcif(176, 144, 2);
    EXPECT_EQ(qcif.Name(), "QCIF");
    EXPECT_EQ(qcif.Mpi(), 2);
    CIFResolution custom(320, 240, 30.0f);
    EXPECT_EQ(custom.Name(), "CUSTOM");
    EXPECT_EQ(custom.SizeType(), CIFResolution::CUSTOM);
    CIFResolution standard;
    EXPECT_EQ(standard.Name(), "CIF");
    EXPECT_EQ(standard.Width(), 352);
}

TEST(CIFResolution, NamesAreLookedUpUpperCased)
{
    struct Case {
        const char* name;
        const char* stored;
        CIFResolution::Type type;
        int width, height;
    };
    // An unknown name does not throw here: it gives UNKNOWN with size 0 by 0 and keeps the MPI.
    // CUSTOM without dimensions takes those of CIF.
    const Case cases[] = {
        {"sqcif", "SQCIF", CIFResolution::SQCIF, 128, 96}, {"QCIF", "QCIF", CIFResolution::QCIF, 176, 144},
        {"cif", "CIF", CIFResolution::CIF, 352, 288},       {"4cif", "4CIF", CIFResolution::CIF4, 704, 576},
        {"16CIF", "16CIF", CIFResolution::CIF16, 1408, 1152}, {"custom", "CUSTOM", CIFResolution::CUSTOM, 352, 288},
        {"VGA", "VGA", CIFResolution::UNKNOWN, 0, 0},
    };
    for (const Case& c : cases) {
        CIFResolution size(c.name, 3);
        EXPECT_EQ(size.Name(), c.stored) << c.name;
        EXPECT_EQ(size.SizeType(), c.type) << c.name;
        EXPECT_EQ(size.Width(), c.width) << c.name;
        EXPECT_EQ(size.Height(), c.height) << c.name;
        EXPECT_EQ(size.Mpi(), 3) << c.name;
    }
}

TEST(CIFResolution, PictureSizeParameters)
{
    struct Case {
        const char* name;
        const char* value;
        const char* stored;
        int width, height, mpi;
    };
    // For a standard name the value is the MPI, and an empty or unreadable one gives 1. CUSTOM
    // takes width, height and MPI in that order. Leading spaces are skipped.
    const Case cases[] = {
        {"cif", "2", "CIF", 352, 288, 2},          {"CIF", "", "CIF", 352, 288, 1},
        {"CIF", "x", "CIF", 352, 288, 1},          {"QCIF", "  3", "QCIF", 176, 144, 3},
        {"CUSTOM", "320,240,2", "CUSTOM", 320, 240, 2}, {"custom", " 640,480,1", "CUSTOM", 640, 480, 1},
    };
    for (const Case& c : cases) {
        CIFResolution size(std::string(c.name), std::string(c.value));
        EXPECT_EQ(size.Name(), c.stored) << c.name << "=" << c.value;
        EXPECT_EQ(size.Width(), c.width) << c.name << "=" << c.value;
        EXPECT_EQ(size.Height(), c.height) << c.name << "=" << c.value;
        EXPECT_EQ(size.Mpi(), c.mpi) << c.name << "=" << c.value;
    }
}

TEST(CIFResolution, UnusablePictureSizeParametersThrow)
{
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    // A CUSTOM value that does not start with a number counts as having no parameters; one that
    // starts well but lacks a field is invalid. VGA is refused here, unlike in the constructor
    // that takes a name and an MPI.
    const Case cases[] = {
        {"CUSTOM", "", "CUSTOM resolution without parameters"},
        {"CUSTOM", "abc", "CUSTOM resolution without parameters"},
        {"CUSTOM", "320", "invalid CUSTOM resolution"},
        {"CUSTOM", "320,240", "invalid CUSTOM resolution"},
        {"CUSTOM", "320,240,", "invalid CUSTOM resolution"},
        {"VGA", "1", "unsupported format"},
    };
    for (const Case& c : cases) {
        try {
            CIFResolution size(std::string(c.name), std::string(c.value));
            ADD_FAILURE() << c.name << "=" << c.value << " did not throw";
        } catch (const CIFResolution::Exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name << "=" << c.value;
            EXPECT_STREQ(e.Name(), "CIFResolution::Exception");
            EXPECT_EQ(e.ClassName(), "CIFResolution");
        }
    }
}

}  // namespace
