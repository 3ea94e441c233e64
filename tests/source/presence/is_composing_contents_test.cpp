// The is-composing document: the bytes we send, and how peers' documents read.
#include <gtest/gtest.h>

#include <string>

#include "core/parse_exception.h"
#include "log_capture.h"
#include "presence/is_composing_contents.h"

using resip::IsComposingContents;

namespace {

// Checks IsComposingContents in both directions: documents built from values are compared with
// exact bytes, and documents built from text are read through their getters. Building one from bad
// text does not throw in these cases; the getters do, with a reason in the exception and a line in
// the log. The constant here is the fixed opening that the encoder puts before the elements.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"\r\n"
    "             xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
    "             xsi:schemaLocation=\"urn:ietf:params:xml:ns:im-composing iscomposing.xsd\">\r\n";

TEST(IsComposingContentsTest, WritesTheDocumentByteForByte)
{
    struct Case {
        const char* name;
        IsComposingContents document;
        std::string body;
    };
    // State 1 is written as active and 0 as inactive, while 7 leaves the element without a word. A
    // last active time goes out with state 0 only: "yesterday", given with state 1, is dropped.
    // The order of the elements counts too, with refresh last.
    const Case cases[] = {
        {"active", IsComposingContents(1, 120, "", ""), "  <state>active</state>\r\n  <refresh>120</refresh>\r\n"},
        {"inactive", IsComposingContents(0, 120, "", ""), "  <state>inactive</state>\r\n  <refresh>120</refresh>\r\n"},
        {"idle with last active", IsComposingContents(0, 90, "2026-12-16T10:00:00Z", "text/plain"),
         "  <state>inactive</state>\r\n  <lastactive>2026-12-16T10:00:00Z</lastactive>\r\n"
         "  <contenttype>text/plain</contenttype>\r\n  <refresh>90</refresh>\r\n"},
        {"active never writes last active", IsComposingContents(1, 60, "yesterday", ""),
         "  <state>active</state>\r\n  <refresh>60</refresh>\r\n"},
        {"another state writes none", IsComposingContents(7, 60, "", ""),
         "  <state></state>\r\n  <refresh>60</refresh>\r\n"},
        {"default", IsComposingContents(), "  <state>inactive</state>\r\n  <refresh>60</refresh>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.document.Encode(), kHead + c.body + "</isComposing>\r\n");
    }
}

TEST(IsComposingContentsTest, ReadsPeersDocuments)
{
    struct Case {
        const char* name;
        std::string text;
        int state;
        int refresh;
        const char* lastActive;
        const char* contentType;
    };
    // The leading space lets this follow the tag name directly.
    const std::string ns = R"( xmlns="urn:ietf:params:xml:ns:im-iscomposing")";
    // A refresh outside 60 to 120 is not moved to the nearer limit but replaced by 60: both 30 and
    // 121 read as 60, while 90 is kept. In the prefix case only elements of the namespace count,
    // so im:state gives 1 and the plain state element after it changes nothing.
    const Case cases[] = {
        {"ours, active", IsComposingContents(1, 120, "", "").Encode(), 1, 120, "", ""},
        {"upper case", "<isComposing" + ns + "><state>ACTIVE</state></isComposing>", 1, 60, "", ""},
        {"rfc idle", "<isComposing" + ns + "><state>idle</state><lastactive>t</lastactive></isComposing>", 0, 60, "t",
         ""},
        {"refresh 30", "<isComposing" + ns + "><state>active</state><refresh>30</refresh></isComposing>", 1, 60, "",
         ""},
        {"refresh 121", "<isComposing" + ns + "><state>active</state><refresh>121</refresh></isComposing>", 1, 60, "",
         ""},
        {"refresh 90", "<isComposing" + ns + "><state>active</state><refresh>90</refresh></isComposing>", 1, 90, "",
         ""},
        {"refresh not a number", "<isComposing" + ns + "><state>active</state><refresh>9x</refresh></isComposing>", 1,
         60, "", ""},
        {"root only", "<isComposing" + ns + "/>", 0, 60, "", ""},
        {"prefix im",
         R"(<im:isComposing xmlns:im="urn:ietf:params:xml:ns:im-iscomposing"><im:state>active</im:state>)"
         R"(<state>inactive</state><im:contenttype>text/html</im:contenttype></im:isComposing>)",
         1, 60, "", "text/html"},
        {"later element wins",
         "<isComposing" + ns + "><state>active</state><state>inactive</state><unknown/></isComposing>", 0, 60, "", ""},
        {"empty optional elements", "<isComposing" + ns + "><lastactive/><refresh/><contenttype/></isComposing>", 0, 60,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsComposingContents document(c.text);
        EXPECT_EQ(document.GetState(), c.state);
        EXPECT_EQ(document.GetRefresh(), c.refresh);
        EXPECT_EQ(document.GetLastActive(), c.lastActive);
        EXPECT_EQ(document.GetContentType(), c.contentType);
    }
}

TEST(IsComposingContentsTest, ADocumentThatDoesNotReadFailsWithItsReason)
{
    struct Case {
        std::string text;
        // Looked for inside the exception's message, while `logged` is looked for in the captured
        // log; the two texts may differ for one failure.
        const char* reason;
        const char* logged;
    };
    const std::string ns = R"( xmlns="urn:ietf:params:xml:ns:im-iscomposing")";
    // The second document binds the namespace to the prefix im only, so its unprefixed root lies
    // outside the namespace and is refused despite its name.
    const Case cases[] = {
        {"<composing" + ns + "/>", "No isComposing tag", "No composing tag"},
        {R"(<isComposing xmlns:im="urn:ietf:params:xml:ns:im-iscomposing"/>)", "No isComposing tag",
         "No isComposing tag"},
        {"<isComposing" + ns + "><state/></isComposing>", "Empty state tag", "Empty state"},
        {"<isComposing" + ns + "><state>typing</state></isComposing>", "Unhandled state", "Unhandled state: typing"},
        {"<isComposing" + ns + ">", "", "Invalid XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case and before the document, so it holds what building and reading
        // this document log, and no line of an earlier case can satisfy the check.
        LogCapture log;
        IsComposingContents document(c.text);
        try {
            document.GetState();
            // Reached only when GetState returns normally. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const ParseException& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        // A failed document stays failed: a second getter throws as well instead of falling back
        // to the default refresh of 60.
        EXPECT_THROW(document.GetRefresh(), ParseException);
    }
}

}  // namespace
