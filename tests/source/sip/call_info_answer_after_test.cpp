// The answer-after delay of a Call-Info header: what counts, and what is refused.
#include <gtest/gtest.h>

#include "sip/call_info_answer_after.h"

namespace {

// Passes whole header values to CallInfoAnswerAfter and compares the one int it returns, which
// carries three kinds of result: a delay in the accepted range, kNoAnswerAfter when the first
// entry reads but has no such parameter, and kInvalidCallInfo when the value does not read.
TEST(CallInfoAnswerAfter, TheFirstEntryDecides)
{
    // A comma inside the angle brackets belongs to the URI, so x,y still gives 7, while the comma
    // after purpose=info ends the first entry and the delay behind it does not count. The largest
    // delay is nine digits: 999999999 is taken, 1000000000 is refused.
    const struct {
        const char* value;
        int delay;
    } cases[] = {
        {"<sip:intercom@192.0.2.1>;answer-after=5", 5},
        {"<sip:x>;answer-after=0", 0},
        {"  <sip:x> ; Answer-After = 12 ", 12},
        {"<http://www.example.com/alice/photo.jpg>;purpose=icon;answer-after=3", 3},
        {"<http://a.example/x,y>;answer-after=7", 7},
        {"<sip:x>;answer-after=999999999", 999999999},
        // No answer-after in the first entry: none, whatever follows.
        {"<http://www.example.com/alice/photo.jpg>;purpose=icon", kNoAnswerAfter},
        {"<sip:x>", kNoAnswerAfter},
        {"<sip:x>;purpose=info, <sip:y>;answer-after=0", kNoAnswerAfter},
        {"<sip:x>;info=\"answer-after=0\"", kNoAnswerAfter},
        // What does not read.
        {"", kInvalidCallInfo},
        {"answer-after=0", kInvalidCallInfo},
        {";answer-after=0", kInvalidCallInfo},
        {"<sip:x;answer-after=0", kInvalidCallInfo},
        {"<>;answer-after=0", kInvalidCallInfo},
        {"<sip:x>answer-after=0", kInvalidCallInfo},
        {"<sip:x>;answer-after", kInvalidCallInfo},
        {"<sip:x>;answer-after=", kInvalidCallInfo},
        {"<sip:x>;answer-after=soon", kInvalidCallInfo},
        {"<sip:x>;answer-after=-1", kInvalidCallInfo},
        {"<sip:x>;answer-after=+5", kInvalidCallInfo},
        {"<sip:x>;answer-after=5s", kInvalidCallInfo},
        {"<sip:x>;answer-after=\"5\"", kInvalidCallInfo},
        {"<sip:x>;answer-after=1000000000", kInvalidCallInfo},
        {"<sip:x>;answer-after=99999999999999999999", kInvalidCallInfo},
        {"<sip:x>;=5", kInvalidCallInfo},
        {"<sip:x>;purpose=\"open", kInvalidCallInfo},
    };
    // The quotes in the message keep an empty or blank-padded value visible.
    for (const auto& c : cases)
        EXPECT_EQ(CallInfoAnswerAfter(c.value), c.delay) << "'" << c.value << "'";
}

}  // namespace
