// Picture sizes chosen by the application: MPI from the frame rate and the standard names.
#include <gtest/gtest.h>

#include "video/cif_resolution.h"

namespace {

TEST(CIFResolution, MpiFromFrameRate)
{
    struct Case {
        float rate;
        int mpi;
    };
    for (Case c : {Case{30.0f, 1}, Case{15.0f, 1}, Case{14.0f, 2}, Case{5.0f, 5}, Case{0.5f, 32}})
        EXPECT_EQ(CIFResolution::MpiFromFrameRate(c.rate), c.mpi) << c.rate;
}

TEST(CIFResolution, StandardSizesAreNamedCustomOnesAreNot)
{
    CIFResolution cif(352, 288, 15.0f);
    EXPECT_EQ(cif.Name(), "CIF");
    EXPECT_EQ(cif.SizeType(), CIFResolution::CIF);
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

}  // namespace
