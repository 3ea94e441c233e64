// What a REFER we receive may ask us to call: one sip or sips Refer-To, and
// of the headers its URI embeds only Replaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"

namespace {

// One row is a REFER to build and the verdict expected of it. An empty referTo list means the
// header is absent, which is not the same as one field with an empty value, so the table has a row
// for both. The target text is compared only when taken is true.
struct ReferToCase {
    const char* name;
    std::vector<std::string> referTo;  // the Refer-To fields, in order
    bool taken;
    std::string target;  // as the REFER is kept and carried out
};

TEST(SipCallManagerReferTarget, TakesOneSipTargetWithOnlyItsReplaces)
{
    // Accepted targets are compared in their re-encoded form, so a quoted display name loses its
    // quotes and a bare URI gains angle brackets. The name Replaces is found whatever its case,
    // and both its spelling and its escapes stay as sent: of Subject, replaces and Route, only
    // "?replaces=r%3Bto-tag%3D1" is left.
    const std::vector<ReferToCase> cases = {
        {"a name-addr", {"\"Carol C\" <sip:carol@example.com>"}, true, "Carol C <sip:carol@example.com>"},
        {"a bare URI", {"sip:carol@example.com:5070"}, true, "<sip:carol@example.com:5070>"},
        {"sips", {"<sips:carol@example.com>"}, true, "<sips:carol@example.com>"},
        {"a number at a host", {"<sip:+4930123@gw.example.com;user=phone>"}, true,
         "<sip:+4930123@gw.example.com;user=phone>"},
        {"Replaces kept", {"<sip:carol@example.com?Replaces=a%40b%3Bto-tag%3D1%3Bfrom-tag%3D2>"}, true,
         "<sip:carol@example.com?Replaces=a%40b%3Bto-tag%3D1%3Bfrom-tag%3D2>"},
        {"other headers dropped", {"<sip:carol@example.com?Subject=x&replaces=r%3Bto-tag%3D1&Route=%3Csip:evil%3E>"},
         true, "<sip:carol@example.com?replaces=r%3Bto-tag%3D1>"},
        {"only other headers", {"<sip:carol@example.com?Contact=%3Csip:x%3E&Max-Forwards=1>"}, true,
         "<sip:carol@example.com>"},
        {"no Refer-To", {}, false, ""},
        {"an empty one", {""}, false, ""},
        {"two", {"<sip:carol@example.com>", "<sip:dave@example.com>"}, false, ""},
        {"tel", {"<tel:+4930123>"}, false, ""},
        {"http", {"<http://example.com/carol>"}, false, ""},
        {"a wildcard", {"*"}, false, ""},
        {"not a URI", {"<carol>"}, false, ""},
    };
    for (const ReferToCase& c : cases) {
        SCOPED_TRACE(c.name);
        sipusage::SipMessage refer = sipusage::SipMessage::MakeRequest("REFER", "sip:alice@example.com");
        // The values go in as separate fields, so the row with two targets tests a repeated
        // header.
        for (const std::string& value : c.referTo)
            refer.AddHeader("Refer-To", value);
        sipusage::NameAddr target;
        // A wrong verdict ends the test here, because the target could not be judged after it.
        ASSERT_EQ(SipCallManager::ReferTarget(refer, target), c.taken);
        if (c.taken)
            EXPECT_EQ(target.ToString(), c.target);
    }
}

}  // namespace
