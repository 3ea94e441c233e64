// H.263 format parameters: fmtp text read and written.
#include <gtest/gtest.h>

#include "core/parse_exception.h"
#include "video/h263_params.h"

namespace {

// Checks H263Params in both directions, from fmtp text to fields and from fields to text. ToFmtp
// leaves out fields at their defaults, so the parse cases can be judged by printing the result
// again. Bad input ends in an exception whose type depends on which part was wrong.
TEST(H263Params, DefaultsPrintNothing)
{
    H263Params params;
    EXPECT_EQ(params.ToFmtp(), "");
    EXPECT_EQ(params.parWidth, 12);
    EXPECT_EQ(params.parHeight, 11);
    // Minus one means not given, because 0 is a level that prints: LEVEL alone gives LEVEL=0.
    EXPECT_EQ(params.profile, -1);
    EXPECT_EQ(params.level, -1);
    EXPECT_EQ(params.maxBr, 0);
}

TEST(H263Params, WriterTextForTheOfferedSizes)
{
    H263Params params({CIFResolution(176, 144, 15.0f), CIFResolution(352, 288, 30.0f)});
    params.maxBr = 256000 / 100;
    EXPECT_EQ(params.ToFmtp(), "QCIF=1;CIF=1;MaxBR=2560");
    EXPECT_EQ(H263Params({CIFResolution(352, 288, 30.0f)}).ToFmtp(), "CIF=1");
    // 320x240 has no name of its own, so its width and height are written out.
    EXPECT_EQ(H263Params({CIFResolution(320, 240, 10.0f)}).ToFmtp(), "CUSTOM=320,240,2");
}

// Parsed, then printed again: the printer shows every field the parser set.
TEST(H263Params, ParseAndPrint)
{
    struct Case {
        const char* fmtp;
        const char* printed;
    };
    // A size without a usable number reads as 1, as in CIF=x. Spaces part entries just as
    // semicolons do, so "MaxBR= 77" loses its number and prints nothing. F alone counts as 1,
    // while K alone leaves nothing to print.
    const Case cases[] = {
        {"cif=2", "CIF=2"},
        {"CIF", "CIF=1"},
        {"CIF=x", "CIF=1"},
        {"CUSTOM=320,240,2", "CUSTOM=320,240,2"},
        {"QCIF=1;CIF=2", "QCIF=1;CIF=2"},
        {"QCIF=1 CIF=2", "QCIF=1;CIF=2"},
        {"QCIF=1; CIF=2;MaxBR=2560", "QCIF=1;CIF=2;MaxBR=2560"},
        {"K", ""},
        {"K=3;N=4", "K=3;N=4"},
        {"F=0", ""},
        {"F", "F=1"},
        {"F=1 I;J=1 T=2", "F=1;I=1;J=1"},
        {"LEVEL", "LEVEL=0"},
        {"PROFILE=3 LEVEL=40", "PROFILE=3;LEVEL=40"},
        {"QCIF=2 K T=1", "QCIF=2;T=1"},
        {"PAR=16:11", "PAR=16:11"},
        {"PAR=12:11", ""},
        {"P=1,2 CPCF=30,1000,1 BPP=1 HRD X-FOO=1", ""},
        {"maxbr=77;", "MaxBR=77"},
        {"MaxBR= 77", ""},
        {"  ;;  CIF=1 ", "CIF=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H263Params(std::string(c.fmtp)).ToFmtp(), c.printed) << c.fmtp;
}

TEST(H263Params, ValuesOutOfRangeThrow)
{
    struct Case {
        const char* fmtp;
        const char* message;
    };
    const Case cases[] = {
        {"K=5", "invalid Annex K value"},
        {"N=-1", "invalid Annex N value"},
        {"PROFILE", "empty Annex X profile vlaue"},
        {"PROFILE=11", "invalid Annex X value"},
        {"LEVEL=101", "invalid Annex X level"},
    };
    // The text is compared exactly, so a changed message in the parser needs the same change in
    // this table.
    for (const Case& c : cases) {
        try {
            H263Params params{std::string(c.fmtp)};
            ADD_FAILURE() << c.fmtp << " did not throw";
        } catch (const H263Params::Exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.fmtp;
            EXPECT_STREQ(e.Name(), "H263Params::Exception");
            EXPECT_EQ(e.ClassName(), "H263Params");
        }
    }
}

TEST(H263Params, BadPictureSizeOrPairEndsTheParse)
{
    // The bad entry stands between two good ones: the constructor throws, so no object with only
    // QCIF set is left behind.
    EXPECT_THROW(H263Params(std::string("QCIF=1;CUSTOM=320;CIF=1")), CIFResolution::Exception);
    EXPECT_THROW(H263Params(std::string("PAR=16")), ParseException);
    EXPECT_THROW(H263Params(std::string("PAR=a:b")), ParseException);
}

}  // namespace
