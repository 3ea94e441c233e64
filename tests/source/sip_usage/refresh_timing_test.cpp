// When registrations, publications and subscriptions refresh, and what a
// failure response asks of their next try.
#include <gtest/gtest.h>

#include <optional>

#include "sip_usage/refresh_timing.h"
#include "sip_usage/sip_message.h"

using namespace sipusage;

namespace {

SipMessage ResponseWith(const char* name, const char* value)
{
    SipMessage response = SipMessage::MakeResponse(423, "Interval Too Brief");
    if (value)
        response.AddHeader(name, value);
    return response;
}

TEST(RefreshTimingTest, RefreshesAtNineTenthsButAtLeastFiveSecondsBeforeExpiry)
{
    struct Case {
        uint32_t granted;
        uint32_t delay;
    };
    const Case cases[] = {
        {3600, 3240},  // 90 %
        {30, 25},      // 5 s before expiry
        {6, 1},
        {5, 1},  // never sooner than 1 s
        {0, 1},
        // The largest grant a peer can write must not wrap to an early refresh.
        {0xffffffffu, 3865470565u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granted);
        EXPECT_EQ(RefreshDelaySeconds(c.granted), c.delay);
    }
}

TEST(RefreshTimingTest, ReadsTheSecondsOfRetryAfter)
{
    struct Case {
        const char* value;
        int seconds;
    };
    const Case cases[] = {
        {"120", 120},
        {" 18000;duration=3600", 18000},
        {"120 (I'm in a meeting)", 120},
        {"0", 0},
        {nullptr, -1},
        {"", -1},
        {"soon", -1},
        {"4294967296", -1},  // more than a delay can be
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        EXPECT_EQ(RetryAfterSeconds(ResponseWith("Retry-After", c.value)), c.seconds);
    }
}

TEST(RefreshTimingTest, A423RaisesTheExpiryOnlyAboveWhatWasAsked)
{
    struct Case {
        const char* value;
        uint32_t requested;
        std::optional<uint32_t> raised;
    };
    const Case cases[] = {
        {"300", 60, 300u},
        {" 300 ", 60, 300u},
        {"60", 60, std::nullopt},
        {"30", 60, std::nullopt},
        {nullptr, 60, std::nullopt},
        {"lots", 60, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        EXPECT_EQ(RaisedExpires(ResponseWith("Min-Expires", c.value), c.requested), c.raised);
    }
}

}  // namespace
