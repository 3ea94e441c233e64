// The application/dtmf-relay body: what we write for each key and what we
// read from the bodies peers send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip_usage/dtmf_relay_contents.h"

using sipusage::DtmfRelayContents;
using sipusage::MessageBody;

namespace {

TEST(DtmfRelayContents, WritesTheKeyCodeAndDuration)
{
    EXPECT_EQ(DtmfRelayContents(11, 250).Encode().data, "Signal= 11\r\nDuration= 250\r\n");
    EXPECT_EQ(DtmfRelayContents(10, 250).Encode().data, "Signal= 10\r\nDuration= 250\r\n") << "the code, not \"*\"";
    EXPECT_EQ(DtmfRelayContents(0, 0).Encode().type, "application/dtmf-relay");
}

TEST(DtmfRelayContents, ReadsWhatPeersWrite)
{
    struct Case {
        const char* name;
        std::string body;
        uint32_t signal, duration;
    };
    const std::vector<Case> cases = {
        {"ours", "Signal= 11\r\nDuration= 250\r\n", 11, 250},
        {"lower case, no blanks", "signal=5\r\nduration=160\r\n", 5, 160},
        {"blanks and tabs around =", "SIGNAL \t=\t 7\nDuration =  90", 7, 90},
        {"a character, not a code", "Signal=*\r\nDuration=100\r\n", 0, 100},
        {"other lines ignored", "Foo=3\r\nSignal=4\r\nBar\r\nDuration=80\r\n", 4, 80},
        {"a name that only starts alike", "Signals=9\r\nDurations=9\r\n", 0, 0},
        {"too large for 32 bits", "Signal=4294967296\r\nDuration=4294967295\r\n", 0, 4294967295u},
        {"far too large", "Signal=99999999999999999999999999\r\n", 0, 0},
        {"empty", "", 0, 0},
        {"a name and nothing else", "Signal", 0, 0},
        {"a name and =", "Signal=", 0, 0},
        {"no = on the first line", "Signal 5\r\nDuration=20\r\n", 0, 20},
        {"blank lines between", "\r\n\r\nSignal=3\r\n\r\n\r\nDuration=40\r\n", 3, 40},
        {"the last one counts", "Signal=1\r\nSignal=2\r\n", 2, 0},
    };
    for (const Case& c : cases) {
        const DtmfRelayContents read = DtmfRelayContents::Parse(c.body);
        EXPECT_EQ(read.GetSignal(), c.signal) << c.name;
        EXPECT_EQ(read.GetDuration(), c.duration) << c.name;
    }
}

TEST(DtmfRelayContents, ReadsOnlyWithinTheBody)
{
    // The digits go on past the body's end in memory: only the body counts.
    const std::string memory = "Signal=12345";
    EXPECT_EQ(DtmfRelayContents::Parse(std::string_view(memory).substr(0, 9)).GetSignal(), 12u);
}

TEST(DtmfRelayContents, KnowsItsType)
{
    struct Case {
        std::string type;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"application/dtmf-relay", true},
                                           {"Application/DTMF-Relay", true},
                                           {"application/dtmf-relay; charset=utf-8", true},
                                           {"application/dtmf", false},
                                           {"text/plain", false},
                                           {"", false}})
        EXPECT_EQ(DtmfRelayContents::IsOfType(MessageBody{c.type, "x"}), c.matches) << c.type;
}

}  // namespace
