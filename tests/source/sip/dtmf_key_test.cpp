// The KPML key of each DTMF key code.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "sip/sip_call_manager.h"

namespace {

// Checks the mapping against a string indexed by key code, from '0' at code 0 to the backspace
// character at 16.
TEST(DtmfKeyToKpmlKey, EveryKeyCodeAndTheFlush)
{
    const std::string keys = "0123456789*#ABCD\x08";
    for (int code = 0; code <= 16; ++code)
        EXPECT_EQ(SipCallManager::DtmfKeyToKpmlKey(code), keys[static_cast<size_t>(code)]) << code;
    // Code 17, one past the last, falls back to '*' and is logged.
    LogCapture log;
    EXPECT_EQ(SipCallManager::DtmfKeyToKpmlKey(17), '*');
    EXPECT_TRUE(log.Contains("DtmfKeyToKpmlKey: unknown dtmf 17")) << log.Text();
}

}  // namespace
