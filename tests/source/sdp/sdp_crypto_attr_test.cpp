// The SDP crypto attribute: parsing with its log lines, formatting, and SDES negotiation.
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "core/log.h"
#include "rtp/sdes_negotiation.h"
#include "sdp/sdp_crypto_attr.h"

namespace {

// Bytes 0 to 29 in base64.
const std::string kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
// Bytes 100 to 129.
const std::string kOtherKey = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CB";

// Collects the engine's debug lines while a test runs.
class LogLines : public ::testing::Test {
protected:
    // The level and the sink are process-wide, so what is set here has to be undone in TearDown.
    // The sink captures this and may run only while the fixture lives.
    void SetUp() override
    {
        Log::SetLevel(Log::Debug);
        Log::SetSink([this](Log::Level, std::string_view line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copies the text, since the string_view need not stay valid after the sink returns.
            m_lines.emplace_back(line);
        });
    }
    // Takes the sink away before the fixture is destroyed; otherwise a later log line would call
    // into a dead object.
    void TearDown() override
    {
        Log::SetSink(nullptr);
        Log::SetLevel(Log::None);
    }
    // Returns a copy made under the lock, so callers search it without holding the mutex. The
    // newline after each entry keeps a search text from matching across two lines.
    std::string All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const auto& line : m_lines)
            all += line + "\n";
        return all;
    }
    // Called between table rows, so a line logged for one row can't satisfy the next.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

using SdpCryptoAttrTest = LogLines;
using SdesNegotiationTest = LogLines;

// This fixture name and SdesNegotiationTest are aliases of one class; they differ only in the
// suite name under which the tests are reported.
TEST_F(SdpCryptoAttrTest, ParseTable)
{
    // The tag and suite are compared only in rows that parse; the zeros in refused rows are
    // filler, although 0 is also a real suite number.
    struct Case {
        const char* name;
        std::string value;
        bool valid;
        int tag;
        // Written as plain numbers, so the table also pins the enumerator values: 0 for the 32-bit
        // AES suite, 1 for F8 and 2 for the 80-bit AES suite.
        int suite;
        const char* logLine;  // what the refusal says ("" for none)
    };
    // The lifetime limit is tested on both sides and in both notations: 2^48 and 281474976710656
    // are the same number and pass, while 2^49 and 281474976710657 are refused. A suite is
    // recognised only when white space follows it: "1 AES_CM_128_HMAC_SHA1_80" reports "no Suite",
    // but with a trailing space the reader gets one step further and reports "no key method".
    const Case cases[] = {
        {"80-bit suite", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey, true, 1, 2, ""},
        {"32-bit suite", "2 AES_CM_128_HMAC_SHA1_32 inline:" + kKey, true, 2, 0, ""},
        {"F8 suite parses", "3 F8_128_HMAC_SHA1_32 inline:" + kKey, true, 3, 1, ""},
        {"lifetime ignored", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^31", true, 1, 2, ""},
        {"lifetime of 2^48 taken", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^48", true, 1, 2, ""},
        {"decimal lifetime of 2^48 taken", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|281474976710656", true, 1, 2,
         ""},
        {"lifetime above 2^48", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^49", false, 0, 0,
         "lifetime not allowed: 2^49"},
        {"lifetime of 2^1000", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^1000|1:4", false, 0, 0,
         "lifetime not allowed: 2^1000"},
        {"decimal lifetime above 2^48", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|281474976710657", false, 0, 0,
         "lifetime not allowed: 281474976710657"},
        {"decimal lifetime past 64 bits",
         "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|99999999999999999999999999", false, 0, 0,
         "lifetime not allowed"},
        {"lifetime not a number", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^x", false, 0, 0,
         "lifetime not allowed: 2^x"},
        {"empty lifetime", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|", false, 0, 0, "lifetime not allowed"},
        {"two lifetimes", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^20|2^30", false, 0, 0,
         "more than one lifetime"},
        {"an MKI our SRTP does not carry", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^20|1:4", false, 0, 0,
         "MKI not supported"},
        {"an MKI without lifetime", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|1:4", false, 0, 0,
         "MKI not supported"},
        {"an MKI length of 999999", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^31|1:999999", false, 0, 0,
         "MKI not supported"},
        {"session parameters after a lifetime", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^31 KDR=1", true, 1, 2,
         ""},
        {"session parameters ignored", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + " KDR=1", true, 1, 2, ""},
        {"leading and inner white space", " \t7  AES_CM_128_HMAC_SHA1_80 \tinline:" + kKey, true, 7, 2, ""},
        {"suite name case matters", "1 aes_cm_128_hmac_sha1_80 inline:" + kKey, false, 0, 0,
         "unknown suite aes_cm_128_hmac_sha1_80"},
        {"unknown suite", "1 AEAD_AES_128_GCM inline:" + kKey, false, 0, 0, "unknown suite AEAD_AES_128_GCM"},
        {"16-byte key", "1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODw==", false, 0, 0,
         "unsupported key size 16"},
        {"no key method", "1 AES_CM_128_HMAC_SHA1_80 ", false, 0, 0, "no key method"},
        {"no tag", "AES_CM_128_HMAC_SHA1_80 inline:" + kKey, false, 0, 0, "no Tag"},
        {"tag only", "1", false, 0, 0, "no Suite"},
        {"suite ends the text", "1 AES_CM_128_HMAC_SHA1_80", false, 0, 0, "no Suite"},
        {"other key method", "1 AES_CM_128_HMAC_SHA1_80 uri:" + kKey, false, 0, 0, "unknown key method uri"},
        {"empty key", "1 AES_CM_128_HMAC_SHA1_80 inline:|2^31", false, 0, 0, "no key"},
        {"empty value", "", false, 0, 0, "parse failed"},
        {"key with a stray character", "1 AES_CM_128_HMAC_SHA1_80 inline:AAEC*wQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd", false,
         0, 0, "parse failed"},
        {"tag too large", "99999999999 AES_CM_128_HMAC_SHA1_80 inline:" + kKey, false, 0, 0, "parse failed"},
    };
    for (const Case& c : cases) {
        Clear();
        // A new object for each row, so IsValid can't reflect an earlier parse.
        SdpCryptoAttr attr;
        EXPECT_EQ(attr.Parse(c.value), c.valid) << c.name;
        EXPECT_EQ(attr.IsValid(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(attr.GetTag(), c.tag) << c.name;
            EXPECT_EQ(attr.GetSuite(), c.suite) << c.name;
            // kKey encodes the bytes 0 to 29, so each decoded byte must equal its index. ASSERT
            // leaves the test at the first wrong byte instead of reporting up to thirty.
            for (int i = 0; i < SdpCryptoAttr::kKeyLength; ++i)
                ASSERT_EQ(attr.GetKey()[static_cast<size_t>(i)], i) << c.name;
        } else {
            const std::string log = All();
            // A refusal has to log something under this prefix, whatever its reason.
            EXPECT_NE(log.find(std::string("sdp_crypto_attr:")), std::string::npos) << c.name << "\n" << log;
            // The reason is matched as a substring, so a row may give just the start of it, as the
            // 26-digit lifetime does.
            EXPECT_NE(log.find(c.logLine), std::string::npos) << c.name << "\n" << log;
        }
        // The master key never reaches the log.
        EXPECT_EQ(All().find(kKey.substr(0, 20)), std::string::npos) << c.name;
    }
}

TEST_F(SdpCryptoAttrTest, FormatWritesTagSuiteAndInlineKey)
{
    std::vector<uint8_t> key(30);
    // Fills in 0 to 29, the bytes behind kKey, so the expected text can reuse that constant.
    std::iota(key.begin(), key.end(), uint8_t{0});
    struct Case {
        int tag;
        int suite;
        std::string text;
    };
    const Case cases[] = {
        {2, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, "2 AES_CM_128_HMAC_SHA1_32 inline:" + kKey},
        {1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey},
    };
    for (const Case& c : cases) {
        SdpCryptoAttr attr(c.tag, c.suite, key.data());
        EXPECT_EQ(attr.Format(), c.text);
        // Counts the characters after the colon of "inline:". The 30 key bytes are 240 bits, and
        // at 6 bits per base64 character that is exactly 40, with no padding.
        EXPECT_EQ(attr.Format().size() - attr.Format().find(':') - 1, 40u);
        // The string constructor parses its argument, so the checks below cover a full round trip
        // of the key.
        SdpCryptoAttr back(attr.Format());
        EXPECT_TRUE(back.IsValid());
        EXPECT_EQ(back.GetKey(), attr.GetKey());
    }
    // An attribute that was never filled in formats to an empty string rather than to a partial
    // line.
    EXPECT_EQ(SdpCryptoAttr().Format(), "");
}

// Lengths are in bytes: 32 bits give 4 and 80 bits give 10. F8 yields 0 even though ParseTable
// accepts its name, so a successful parse alone does not mean there is a usable tag length.
TEST_F(SdpCryptoAttrTest, TagLengthsOfTheSuites)
{
    std::vector<uint8_t> key(30, 7);
    EXPECT_EQ(SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, key.data()).GetTagLength(), 4);
    EXPECT_EQ(SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, key.data()).GetTagLength(), 10);
    EXPECT_EQ(SdpCryptoAttr(1, SdpCryptoAttr::F8_128_HMAC_SHA1_32, key.data()).GetTagLength(), 0);
}

// Builds a crypto value without the "a=crypto:" prefix, the form in which SdpMedium::Values hands
// it over. The default key plays the peer's part and kOtherKey plays ours. Rows append a lifetime
// or MKI to the result, since the key comes last.
std::string Line(int tag, const char* suite, const std::string& key = kKey)
{
    return std::to_string(tag) + " " + suite + " inline:" + key;
}

TEST_F(SdesNegotiationTest, OfferTable)
{
    // Our offer's two lines, as a call writes them.
    const std::vector<std::string> ours = {Line(1, "AES_CM_128_HMAC_SHA1_80", kOtherKey),
                                           Line(2, "AES_CM_128_HMAC_SHA1_32", kOtherKey)};
    // Each row supplies its own local lines, because a call may hold fewer than the two it
    // offered.
    struct Case {
        const char* name;
        std::vector<std::string> peer;
        std::vector<std::string> local;
        bool found;
        int peerTag;
        int suite;
    };
    // The peer's order decides, not ours: in the first row the peer puts the 32-bit suite first,
    // so it wins although our first line is the 80-bit one. Tags need not agree in this direction:
    // the peer's tag 5 is paired with our tag 2. A peer line that doesn't parse or has no local
    // counterpart is passed over, and the search goes on with the next.
    const Case cases[] = {
        {"peer's first choice wins", {Line(5, "AES_CM_128_HMAC_SHA1_32"), Line(6, "AES_CM_128_HMAC_SHA1_80")}, ours, true,
         5, 0},
        {"F8 then 32: the 32-bit line answers", {Line(1, "F8_128_HMAC_SHA1_32"), Line(2, "AES_CM_128_HMAC_SHA1_32")}, ours,
         true, 2, 0},
        {"an invalid peer line is skipped", {"1 AES_CM_128_HMAC_SHA1_80 inline:short", Line(3, "AES_CM_128_HMAC_SHA1_80")},
         ours, true, 3, 2},
        {"a line with an MKI gives way to the next", {Line(1, "AES_CM_128_HMAC_SHA1_80") + "|2^20|1:4",
                                                       Line(2, "AES_CM_128_HMAC_SHA1_32")},
         ours, true, 2, 0},
        {"only lines beyond what we carry", {Line(1, "AES_CM_128_HMAC_SHA1_80") + "|2^1000",
                                             Line(2, "AES_CM_128_HMAC_SHA1_32") + "|1:999999"},
         ours, false, 0, 0},
        {"a local line of an earlier choice", {Line(1, "AES_CM_128_HMAC_SHA1_80"), Line(2, "AES_CM_128_HMAC_SHA1_32")},
         {Line(2, "AES_CM_128_HMAC_SHA1_32", kOtherKey)}, true, 2, 0},
        {"no common suite", {Line(1, "F8_128_HMAC_SHA1_32")}, ours, false, 0, 0},
        {"peer without crypto", {}, ours, false, 0, 0},
        {"local without crypto", {Line(1, "AES_CM_128_HMAC_SHA1_80")}, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SdpCryptoAttr peer, local;
        // The peer's lines and output come first here; ParseSdesNegotiation takes the local side
        // first. Both sides have the same types, so the compiler would not notice a swap.
        EXPECT_EQ(ParseSdesOffer(c.peer, c.local, peer, local), c.found) << c.name;
        if (!c.found)
            continue;
        EXPECT_EQ(peer.GetTag(), c.peerTag) << c.name;
        EXPECT_EQ(peer.GetSuite(), c.suite) << c.name;
        // The local output has to be our line of the chosen suite, not simply our first. In the
        // first row that is the second line.
        EXPECT_EQ(local.GetSuite(), c.suite) << c.name;
        EXPECT_EQ(peer.GetKey()[0], 0) << c.name;    // the peer's key
        EXPECT_EQ(local.GetKey()[0], 100) << c.name;  // ours
    }
}

// An answer is read more strictly than an offer: it must hold exactly one line, whose tag picks
// our line and whose suite must equal that line's.
TEST_F(SdesNegotiationTest, AnswerTable)
{
    const std::vector<std::string> ours = {Line(1, "AES_CM_128_HMAC_SHA1_80", kOtherKey),
                                           Line(2, "AES_CM_128_HMAC_SHA1_32", kOtherKey)};
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        bool accepted;
        int suite;
        const char* logLine;
    };
    // The 32-bit suite under tag 1 is refused even though we offer it under tag 2, because the tag
    // is looked up first. Two lines are refused even if both match ours, whereas an offer may
    // carry several.
    const Case cases[] = {
        {"tag 1 with its suite", {Line(1, "AES_CM_128_HMAC_SHA1_80")}, true, 2, ""},
        {"tag 2 with its suite", {Line(2, "AES_CM_128_HMAC_SHA1_32")}, true, 0, ""},
        {"two lines even when one matches", {Line(1, "AES_CM_128_HMAC_SHA1_80"), Line(2, "AES_CM_128_HMAC_SHA1_32")},
         false, 0, "ParseSdesNegotiation: answer contains more than one crypto line"},
        {"invalid line", {"1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODw=="}, false, 0,
         "ParseSdesNegotiation: answer is not valid"},
        {"tag 1 with the other suite", {Line(1, "AES_CM_128_HMAC_SHA1_32")}, false, 0,
         "ParseSdesNegotiation: answer has different suite"},
        {"a tag we never offered", {Line(9, "AES_CM_128_HMAC_SHA1_80")}, false, 0, ""},
        {"no crypto in the answer", {}, false, 0, ""},
    };
    for (const Case& c : cases) {
        Clear();
        SdpCryptoAttr local, peer;
        // The local side goes first, the reverse of ParseSdesOffer, and the outputs follow the
        // same order.
        EXPECT_EQ(ParseSdesNegotiation(ours, c.answer, local, peer), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(peer.GetSuite(), c.suite) << c.name;
            // Unlike in an offer, both tags must be equal, because the answer repeats the tag of
            // the line it accepts.
            EXPECT_EQ(local.GetTag(), peer.GetTag()) << c.name;
        }
        // An empty logLine means that the log isn't checked for this row, not that nothing may be
        // logged.
        if (*c.logLine)
            EXPECT_NE(All().find(c.logLine), std::string::npos) << c.name << "\n" << All();
    }
}

}  // namespace
