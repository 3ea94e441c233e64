// The KPML handler's calls and dialogs without a SIP stack: AddCall and its refusals, FindDialog's three
// ways of finding a call, and keys kept for a call nobody subscribes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/appl_event_queue.h"
#include "presence/sip_kpml_handler.h"
#include "sip_usage/sip_uri.h"

namespace {

sipusage::SipUri Uri(const std::string& text)
{
    sipusage::SipUri uri;
    sipusage::SipUri::Parse(text, uri);
    return uri;
}

class KpmlCalls : public ::testing::Test {
protected:
    ApplEventQueue queue{nullptr};
    SipKpmlHandler handler{queue};
    const sipusage::SipUri bob = Uri("sip:bob@127.0.0.1");
};

TEST_F(KpmlCalls, AddCallKeysCallsByDialog)
{
    const sipusage::DialogId early{"c1", "ours", ""};
    const sipusage::DialogId confirmed{"c1", "ours", "theirs"};
    handler.AddCall(1, early, bob);
    handler.AddCall(1, early, bob);  // the same again changes nothing
    EXPECT_EQ(handler.CallCount(), 1u);
    EXPECT_EQ(handler.FindDialog("c1", "ours", "")->Handle(), 1u);
    // The early dialog becomes the confirmed one: the call is found under the new one only.
    handler.AddCall(1, confirmed, bob);
    EXPECT_EQ(handler.FindDialog("c1", "ours", "theirs")->Dialog().remoteTag, "theirs");
    EXPECT_EQ(handler.CallCount(), 1u);
    // Another call cannot take a dialog that is taken.
    handler.AddCall(2, confirmed, bob);
    EXPECT_EQ(handler.CallCount(), 1u);
    handler.RemoveCall(1);
    handler.RemoveCall(1);  // unknown now: only logged
    EXPECT_EQ(handler.CallCount(), 0u);
    EXPECT_EQ(handler.FindDialog("c1", "ours", "theirs"), nullptr);
}

TEST_F(KpmlCalls, FindDialogTable)
{
    handler.AddCall(1, {"a", "l1", "r1"}, bob);
    handler.AddCall(2, {"a", "l2", "r2"}, bob);
    handler.AddCall(3, {"b", "l3", "r3"}, bob);
    struct Case {
        const char* name;
        const char* callId;
        const char* local;
        const char* remote;
        uint64_t found;  // 0: none
    };
    const std::vector<Case> table = {
        {"exact", "a", "l2", "r2", 2},
        {"tags exchanged", "a", "r2", "l2", 2},
        {"the call-id alone finds the first call with it", "a", "", "", 1},
        {"one tag, either side", "a", "", "l2", 2},
        {"one tag, the other side", "a", "r1", "", 1},
        {"tags of two calls", "a", "l1", "r2", 0},
        {"an unknown call-id", "z", "", "", 0},
        {"a known tag on another call-id", "b", "l1", "", 0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        auto call = handler.FindDialog(c.callId, c.local, c.remote);
        EXPECT_EQ(call ? call->Handle() : 0u, c.found);
    }
}

TEST_F(KpmlCalls, KeysWithoutASubscriptionAreKept)
{
    handler.AddCall(1, {"c", "l", "r"}, bob);
    handler.KeyPress(1, KpmlProcess::kRemoveLastKey);  // the removal on an empty buffer is kept as a key
    handler.KeyPress(1, '1');
    handler.KeyPress(1, '2');
    handler.KeyPress(1, KpmlProcess::kRemoveLastKey);  // removes the 2
    handler.KeyPress(9, '3');                          // no such call: only logged
    std::string keys;
    ASSERT_TRUE(handler.FindDialog("c", "l", "r")->TakeBufferedKeys(keys));
    EXPECT_EQ(keys, std::string("\b1"));
    EXPECT_FALSE(handler.FindDialog("c", "l", "r")->TakeBufferedKeys(keys)) << "taken once";
}

}  // namespace
