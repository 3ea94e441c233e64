// The password of dialled text: masked for the log, left out of what is sent.
#include <gtest/gtest.h>

#include "sip/dialled_text_mask.h"

namespace {

// Runs every text through both MaskDialledPassword and RemoveDialledPassword, so the two must
// agree on where a password starts and ends. Masking keeps the colon and writes three asterisks
// whatever the password's length; removal takes the colon out as well. Text without a password
// comes back unchanged from both.
TEST(DialledTextMask, EveryFormTheDiallerTakes)
{
    struct Case {
        const char* text;
        const char* masked;
        const char* removed;
    };
    const Case cases[] = {
        {"sip:bob:secret@example.com", "sip:bob:***@example.com", "sip:bob@example.com"},
        {"SIPS:bob:secret@example.com:5061", "SIPS:bob:***@example.com:5061", "SIPS:bob@example.com:5061"},
        {"sip:bob:secret@example.com;transport=tcp?subject=hi", "sip:bob:***@example.com;transport=tcp?subject=hi",
         "sip:bob@example.com;transport=tcp?subject=hi"},
        {"<sip:bob:secret@example.com>", "<sip:bob:***@example.com>", "<sip:bob@example.com>"},
        {"Bob <sip:bob:secret@example.com>;tag=1", "Bob <sip:bob:***@example.com>;tag=1", "Bob <sip:bob@example.com>;tag=1"},
        {"\"A:b@c <d>\" <sip:bob:secret@example.com>", "\"A:b@c <d>\" <sip:bob:***@example.com>",
         "\"A:b@c <d>\" <sip:bob@example.com>"},
        {"bob:secret@example.com", "bob:***@example.com", "bob@example.com"},
        {"bob:secret@example.com:5060", "bob:***@example.com:5060", "bob@example.com:5060"},
        {"bob:se@cret@example.com", "bob:***@example.com", "bob@example.com"},
        {"bob:@example.com", "bob:***@example.com", "bob@example.com"},
        // Nothing to hide.
        {"sip:bob@example.com", "sip:bob@example.com", "sip:bob@example.com"},
        {"sip:example.com:5060", "sip:example.com:5060", "sip:example.com:5060"},
        {"bob@example.com:5060", "bob@example.com:5060", "bob@example.com:5060"},
        {"<sip:bob@example.com>", "<sip:bob@example.com>", "<sip:bob@example.com>"},
        {"tel:+15551234", "tel:+15551234", "tel:+15551234"},
        {"+1 (555) 123-4567", "+1 (555) 123-4567", "+1 (555) 123-4567"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskDialledPassword(c.text), c.masked);
        EXPECT_EQ(RemoveDialledPassword(c.text), c.removed);
    }
}

}  // namespace
