// T.38 capability: the default image media line, and offers parsed with their defaults and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "fax/fax_cap.h"

namespace {

// Passes the address and the length, so the "empty body" case reaches the constructor as length 0
// and no terminating zero is relied on. A refused offer leaves here as the constructor's
// exception.
FaxCap Parse(const std::string& sdp)
{
    return FaxCap(sdp.data(), sdp.size());
}

// An offer with an audio line first, then the image line and its attributes.
std::string Offer(const std::string& imageLine, const std::string& attributes)
{
    // The image line is given without its line end, which is added here, while the attributes must
    // bring their own. With empty attributes the image line is the last line of the body.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n" +
           imageLine + "\r\n" + attributes;
}

// The whole text is compared, so the order of the attributes and the CRLF after each line count
// too. The port comes from the argument, not from the object.
TEST(FaxCap, DefaultIsWrittenAsTheImageLineAndItsAttributes)
{
    EXPECT_EQ(FaxCap().WriteSdp(40000),
              "m=image 40000 udptl t38\r\n"
              "a=T38FaxVersion:0\r\n"
              "a=T38MaxBitRate:14400\r\n"
              "a=T38FaxFillBitRemoval:0\r\n"
              "a=T38FaxTranscodingMMR:0\r\n"
              "a=T38FaxTranscodingJBIG:0\r\n"
              "a=T38FaxRateManagement:transferredTCF\r\n"
              "a=T38FaxMaxBuffer:400\r\n"
              "a=T38FaxMaxDatagram:400\r\n"
              "a=T38FaxUdpEC:t38UDPRedundancy\r\n");
}

// Filled by position in the tables below, so the order of the members must stay: {0, 9600, false,
// false, false, 1, 262, 90, 1} is version 0, 9600 bit/s, three flags off, rate mode 1, buffer 262,
// datagram 90 and error correction 1.
struct Expect {
    int version, bitRate;
    bool fill, mmr, jbig;
    // A rate of 1 stands for transferredTCF and 0 for localTCF; an ec of 1 stands for
    // t38UDPRedundancy and 0 for t38UDPFEC.
    int rate, buffer, datagram, ec;
};

// The name goes into each message because the callers run many cases through the same lines, and
// the line number alone would not tell which one failed.
void ExpectMembers(const FaxCap& cap, const Expect& e, const std::string& name)
{
    EXPECT_EQ(cap.Version(), e.version) << name;
    EXPECT_EQ(cap.MaxBitRate(), e.bitRate) << name;
    EXPECT_EQ(cap.FillBitRemoval(), e.fill) << name;
    EXPECT_EQ(cap.TranscodingMmr(), e.mmr) << name;
    EXPECT_EQ(cap.TranscodingJbig(), e.jbig) << name;
    EXPECT_EQ(cap.RateManagementMode(), e.rate) << name;
    EXPECT_EQ(cap.MaxBuffer(), e.buffer) << name;
    EXPECT_EQ(cap.MaxDatagram(), e.datagram) << name;
    EXPECT_EQ(cap.UdpEc(), e.ec) << name;
}

TEST(FaxCap, AcceptedOffersGiveTheirValues)
{
    // What an offer without attributes yields. Buffer and datagram are 1024 and 1500 here, whereas
    // a default-constructed FaxCap writes 400 for both.
    const Expect unsaid{0, 14400, false, false, false, 1, 1024, 1500, 1};
    struct Case {
        const char* name;
        std::string sdp;
        Expect expect;
    };
    // A flag is on for a non-zero number, so JBIG:7 gives true and a missing value gives false. A
    // number that is present but has no digits gives 0, not the default of 14400. Attributes count
    // from the first qualifying image line up to the next media line: 4800 is kept, and the 9600
    // and version 3 after the second image line are not read, or the offer would be refused.
    std::vector<Case> cases = {
        {"no attributes", Offer("m=image 5000 udptl t38", ""), unsaid},
        {"fill bit removal without value", Offer("m=image 5000 udptl t38", "a=T38FaxFillBitRemoval\r\n"), unsaid},
        {"fill bit removal 1", Offer("m=image 5000 udptl t38", "a=T38FaxFillBitRemoval:1\r\n"),
         {0, 14400, true, false, false, 1, 1024, 1500, 1}},
        {"fill bit removal 0", Offer("m=image 5000 udptl t38", "a=T38FaxFillBitRemoval:0\r\n"), unsaid},
        {"transcoding flags", Offer("m=image 5000 udptl t38", "a=T38FaxTranscodingMMR:1\r\na=T38FaxTranscodingJBIG:7\r\n"),
         {0, 14400, false, true, true, 1, 1024, 1500, 1}},
        {"localTCF in capitals with blanks", Offer("m=image 5000 udptl t38", "a=T38FaxRateManagement:  LOCALTCF \r\n"),
         {0, 14400, false, false, false, 0, 1024, 1500, 1}},
        {"t38UDPFEC", Offer("m=image 5000 udptl t38", "a=T38FaxUdpEC:t38UDPFEC\r\n"),
         {0, 14400, false, false, false, 1, 1024, 1500, 0}},
        {"version 0 and numbers", Offer("m=image 5000 udptl t38",
                                        "a=T38FaxVersion:0\r\na=T38MaxBitRate:9600\r\na=T38FaxMaxBuffer:262\r\n"
                                        "a=T38FaxMaxDatagram:90\r\n"),
         {0, 9600, false, false, false, 1, 262, 90, 1}},
        {"number without digits reads 0", Offer("m=image 5000 udptl t38", "a=T38MaxBitRate:fast\r\n"),
         {0, 0, false, false, false, 1, 1024, 1500, 1}},
        {"only the first qualifying line",
         Offer("m=image 5000 udptl t38", "a=T38MaxBitRate:4800\r\nm=image 6000 udptl t38\r\na=T38MaxBitRate:9600\r\n"
                                         "a=T38FaxVersion:3\r\n"),
         {0, 4800, false, false, false, 1, 1024, 1500, 1}},
        {"session attributes are not the media's", "v=0\r\na=T38MaxBitRate:2400\r\nm=image 5000 udptl t38\r\n", unsaid},
        {"bare line feeds", "v=0\nm=image 5000 udptl t38\na=T38MaxBitRate:7200\n",
         {0, 7200, false, false, false, 1, 1024, 1500, 1}},
        {"later image line qualifies", Offer("m=image 5000 UDPTL t38", "m=image 5002 udptl t38\r\na=T38MaxBitRate:2400\r\n"),
         {0, 2400, false, false, false, 1, 1024, 1500, 1}},
        {"huge number held at the int limit", Offer("m=image 5000 udptl t38", "a=T38FaxMaxDatagram:99999999999999\r\n"),
         {0, 14400, false, false, false, 1, 1024, 2147483647, 1}},
    };
    for (const Case& c : cases)
        ExpectMembers(Parse(c.sdp), c.expect, c.name);
}

TEST(FaxCap, RefusedOffersThrowWithTheirMessages)
{
    struct Case {
        const char* name;
        std::string sdp;
        // Selects which of the two exception types the case must throw: true for
        // NoImageOfferException, false for FaxCap::Exception.
        bool noImage;
        const char* message;
    };
    // The refused value is quoted in the message without its surrounding blanks, as " t38UDPParity
    // " shows, and is empty when the attribute has no value. Names are compared whole, so
    // localTCFx and t38x do not pass as localTCF and t38.
    std::vector<Case> cases = {
        {"version 1", Offer("m=image 5000 udptl t38", "a=T38FaxVersion:1\r\n"), false, "Unsupported T38FaxVersion"},
        {"rate management with a letter more", Offer("m=image 5000 udptl t38", "a=T38FaxRateManagement:localTCFx\r\n"),
         false, "Unsupported T38FaxRateManagement: localTCFx"},
        {"rate management empty", Offer("m=image 5000 udptl t38", "a=T38FaxRateManagement\r\n"), false,
         "Unsupported T38FaxRateManagement: "},
        {"error correction unknown", Offer("m=image 5000 udptl t38", "a=T38FaxUdpEC: t38UDPParity \r\n"), false,
         "Unsupported T38FaxUdpEC: t38UDPParity"},
        {"no image line", Offer("m=video 5000 RTP/AVP 34", ""), true, "Not a t38 offer"},
        {"format merely begins with t38", Offer("m=image 5000 udptl t38x", ""), true, "Not a t38 offer"},
        {"protocol in capitals", Offer("m=image 5000 UDPTL t38", ""), true, "Not a t38 offer"},
        {"image line without format", Offer("m=image 5000 udptl", ""), true, "Not a t38 offer"},
        {"empty body", "", true, "Not a t38 offer"},
        {"unsupported second line is never read",
         Offer("m=image 5000 udptl t38", "a=T38FaxVersion:2\r\nm=image 6000 udptl t38\r\n"), false,
         "Unsupported T38FaxVersion"},
    };
    for (const Case& c : cases) {
        // A parse that returns is recorded as a failure. C++ takes the first handler that fits, so
        // the one for NoImageOfferException must stay ahead of a handler for a base type of it.
        try {
            Parse(c.sdp);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const FaxCap::NoImageOfferException& e) {
            EXPECT_TRUE(c.noImage) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_STREQ(e.Name(), "FaxCap::NoImageOfferException");
        } catch (const FaxCap::Exception& e) {
            EXPECT_FALSE(c.noImage) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_STREQ(e.Name(), "FaxCap::Exception");
            // A part of the file name is enough, because the directory in front of it depends on
            // how the build was called.
            EXPECT_NE(e.File().find("fax_cap"), std::string::npos);
            EXPECT_GT(e.Line(), 0);
        }
    }
}

// The fuzz target catches nothing but BaseException, so a refusal of an unrelated type would end
// its run as a crash.
TEST(FaxCap, BothExceptionsAreCaughtAsEngineExceptions)
{
    std::string sdp = Offer("m=image 5000 udptl t38", "a=T38FaxVersion:1\r\n");
    EXPECT_THROW(Parse(sdp), BaseException);
    EXPECT_THROW(Parse("v=0\r\n"), BaseException);
}

TEST(FaxCap, DefaultWrittenAndParsedBackKeepsItsValues)
{
    FaxCap original;
    FaxCap copy(original);
    // WriteSdp gives the media section alone, so the session lines are put in front to make a
    // body.
    std::string sdp = "v=0\r\ns=-\r\n" + copy.WriteSdp(5004);
    FaxCap parsed = Parse(sdp);
    // The 400 for buffer and datagram proves that the written attributes were read back: an offer
    // that left them out would give 1024 and 1500.
    ExpectMembers(parsed, {0, 14400, false, false, false, 1, 400, 400, 1}, "round trip");
    EXPECT_EQ(parsed.WriteSdp(5004), original.WriteSdp(5004));
    // The default covers one value of each named setting, so this offer takes the other two
    // through parsing and writing.
    FaxCap fec = Parse(Offer("m=image 5000 udptl t38", "a=T38FaxUdpEC:t38UDPFEC\r\na=T38FaxRateManagement:localTCF\r\n"));
    EXPECT_NE(fec.WriteSdp(1).find("a=T38FaxUdpEC:t38UDPFEC\r\n"), std::string::npos);
    EXPECT_NE(fec.WriteSdp(1).find("a=T38FaxRateManagement:localTCF\r\n"), std::string::npos);
}

TEST(FaxCap, ParsingLogsTheImageLineAndEachValue)
{
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector and has to be removed before the vector goes.
    // The view is copied into a string, since the text behind it need not outlive the call.
    Log::SetSink([&lines](Log::Level, std::string_view line) { lines.emplace_back(line); });
    Log::SetLevel(Log::Debug);
    Parse(Offer("m=image 5000 udptl t38", "a=T38FaxFillBitRemoval:5\r\na=T38FaxUdpEC:t38UDPFEC\r\n"));
    Log::SetLevel(Log::None);
    Log::SetSink(nullptr);
    // The lines are joined so that each expected text may stand anywhere in the log; their order
    // is not checked.
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    // The offer says 5 and the log says 1: what is logged is the flag that was derived, not the
    // text that was received.
    for (const char* expected : {"Got image offer, protocol: udptl port: 5000 fmt: t38", "T38Fax offer",
                                 "T38FaxFillBitRemoval: 1", "T38FaxUdpEC: t38UDPFEC"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
}

}  // namespace
