// The codec table: rows, the three predicates and look-ups by name.
#include <gtest/gtest.h>

#include <string>

#include "codecs/audio_codecs.h"

namespace {

// One expected row. The id is the index into AudioCodecs and is not the RTP payload type: PCMA has
// id 6 but payload type 8.
struct Row {
    int id;
    int payloadType;
    const char* name;
    uint64_t clockRate;
    uint16_t frameMs;
    uint8_t dynamic;
};

// The values are written out again rather than derived, so any change to the table must be made
// here too. The rows marked dynamic are those with payload types in RTP's dynamic range, 96 to
// 127.
const Row kRows[] = {
    {0, 0, "PCMU", 8000, 20, 0},        {1, 3, "GSM", 8000, 20, 0},          {2, 4, "G723", 8000, 30, 0},
    {3, 5, "DVI4", 8000, 0, 0},         {4, 6, "DVI4", 16000, 0, 0},         {5, 7, "LPC", 8000, 0, 0},
    {6, 8, "PCMA", 8000, 20, 0},        {7, 9, "G722", 8000, 0, 0},          {8, 10, "L16", 44100, 0, 0},
    {9, 11, "L16", 44100, 0, 0},        {10, 12, "QCELP", 8000, 0, 0},       {11, 13, "CN", 8000, 0, 0},
    {12, 14, "MPA", 90000, 0, 0},       {13, 15, "G728", 8000, 0, 0},        {14, 16, "DVI4", 11025, 0, 0},
    {15, 17, "DVI4", 22050, 0, 0},      {16, 18, "G729", 8000, 20, 0},       {17, 25, "CelB", 90000, 0, 0},
    {18, 26, "JPEG", 90000, 0, 0},      {19, 28, "nv", 90000, 0, 0},         {20, 31, "H261", 90000, 0, 0},
    {21, 32, "MPV", 90000, 0, 0},       {22, 33, "MP2T", 90000, 0, 0},       {23, 34, "H263", 90000, 0, 0},
    {24, 110, "speex", 8000, 20, 1},    {25, 111, "speex", 16000, 20, 1},    {26, 112, "speex", 32000, 20, 1},
    {27, 98, "iLBC", 8000, 30, 1},      {28, 97, "iLBC", 8000, 20, 1},       {29, 99, "G726-32", 8000, 20, 1},
    {30, 115, "H263-1998", 90000, 0, 1}, {31, 101, "telephone-event", 8000, 0, 1},
};

TEST(AudioCodecsTest, EveryRowHoldsItsValues)
{
    // This must stop the test on failure, because the loop below indexes AudioCodecs with the ids
    // listed here, and a table with fewer rows would be read past its end.
    ASSERT_EQ(std::size(kRows), static_cast<size_t>(kAudioCodecCount));
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.id);
        const AudioCodecInfo& entry = AudioCodecs[row.id];
        EXPECT_EQ(entry.PayloadType, row.payloadType);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(entry.Name, row.name);
        EXPECT_EQ(entry.ClockRate, row.clockRate);
        EXPECT_EQ(entry.FrameMs, row.frameMs);
        EXPECT_EQ(entry.Dynamic, row.dynamic);
    }
}

TEST(AudioCodecsTest, PredicatesAdmitExactlyTheirIds)
{
    // SIP admits the video codec 30 and telephone-event, 31, which IAX refuses. IAX in turn admits
    // ids such as 2, 7 and 29 that SIP refuses, so neither set contains the other.
    const std::string sip = "0,1,6,16,24,27,28,30,31,";
    const std::string iax = "0,1,2,6,7,8,9,16,24,25,26,27,28,29,";
    std::string gotSip, gotIax, gotVideo;
    // Runs far beyond the 32 rows, so an id that is accepted without a range check shows up as an
    // extra number in the text. Collecting the ids as text makes a failure print the whole set.
    for (unsigned id = 0; id < 300; ++id) {
        if (IsSipCodec(id))
            gotSip += std::to_string(id) + ",";
        if (IsIaxCodec(id))
            gotIax += std::to_string(id) + ",";
        if (IsVideoCodec(id))
            gotVideo += std::to_string(id) + ",";
    }
    EXPECT_EQ(gotSip, sip);
    EXPECT_EQ(gotIax, iax);
    // A clock rate of 90000 does not make a codec video here: H261, id 20, has that rate and is
    // still not accepted.
    EXPECT_EQ(gotVideo, "23,30,");
}

TEST(AudioCodecsTest, PredicateEdgeCases)
{
    struct Case {
        const char* what;
        bool got;
        bool expected;
    };
    // The negative ids become huge unsigned values. -32 turns into 4294967264, whose low five bits
    // are zero, so a predicate that looked only at those bits would take it for id 0, PCMU, and
    // accept it.
    const Case cases[] = {
        {"G726 is no SIP codec", IsSipCodec(29), false},
        {"H263 is no SIP codec", IsSipCodec(23), false},
        {"G723 is no SIP codec", IsSipCodec(2), false},
        {"H263 is no IAX codec", IsIaxCodec(23), false},
        {"H263-1998 is no IAX codec", IsIaxCodec(30), false},
        {"telephone-event is no IAX codec", IsIaxCodec(31), false},
        {"32 is no SIP codec", IsSipCodec(32), false},
        {"32 is no IAX codec", IsIaxCodec(32), false},
        {"-1 as unsigned is no SIP codec", IsSipCodec(static_cast<unsigned>(-1)), false},
        {"-1 as unsigned is no IAX codec", IsIaxCodec(static_cast<unsigned>(-1)), false},
        {"-32 as unsigned is no SIP codec", IsSipCodec(static_cast<unsigned>(-32)), false},
        {"255 is no SIP codec", IsSipCodec(255), false},
        {"H263 is video though refused by SIP", IsVideoCodec(23), true},
        {"H263-1998 is video and SIP", IsVideoCodec(30) && IsSipCodec(30), true},
        {"PCMU is no video", IsVideoCodec(0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(AudioCodecsTest, NameLookUpFindsTheLowestIdWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int id;
    };
    // Names shared by several rows give the first one: speex is 24, not 25 or 26, and iLBC is 27,
    // the 30 ms row. The whole name must match, so G726, PCM and PCMUX find nothing and give 255,
    // as does an empty name.
    const Case cases[] = {
        {"PCMU", 0},     {"pcmu", 0},           {"speex", 24},   {"SPEEX", 24},
        {"iLBC", 27},    {"ilbc", 27},          {"DVI4", 3},     {"L16", 8},
        {"G726-32", 29}, {"g726-32", 29},       {"G726", 255},   {"telephone-event", 31},
        {"H263", 23},    {"h263-1998", 30},     {"", 255},       {"PCMUX", 255},
        {"PCM", 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCodecByName(c.name), c.id) << c.name;
}

}  // namespace
