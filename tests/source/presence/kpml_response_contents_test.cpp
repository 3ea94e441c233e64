// The KPML response document, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/kpml_response_contents.h"

namespace {

// Builds responses through each form of constructor used here and compares the encoded text with a
// complete document. The shared head stops after the version attribute, inside a start tag that is
// still open, so each case supplies the remaining attributes and the closing "/>". A change to the
// head therefore shows in every case at once.
const std::string kHead =
    "<?xml version=\"1.0\"?>\r\n"
    "<kpml-response xmlns=\"urn:ietf:params:xml:ns:kpml-response\"\r\n"
    "      xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
    "      xsi:schemaLocation=\"urn:ietf:params:xml:ns:kpml-response kpml-response.xsd\"\r\n"
    "      version=\"1.0\"\r\n";

TEST(KpmlResponseContents, Documents)
{
    struct Case {
        const char* name;
        KpmlResponseContents response;
        std::string tail;
    };
    // Two strings mean a success and give code 200 with the text OK, while the forms that start
    // with a number take the code and text as given. An empty tag leaves its attribute out, but an
    // empty text is still written as text="". Only the success form writes digits.
    const std::vector<Case> table = {
        {"200 of 123 tagged t", KpmlResponseContents("123", "t"),
         "      code=\"200\"\r\n      text=\"OK\"\r\n      digits=\"123\"\r\n      tag=\"t\"/>\r\n"},
        {"481", KpmlResponseContents(481, "Dialog Not Found"),
         "      code=\"481\"\r\n      text=\"Dialog Not Found\"/>\r\n"},
        {"423 without a tag", KpmlResponseContents(423, "Timer Expired", ""),
         "      code=\"423\"\r\n      text=\"Timer Expired\"/>\r\n"},
        {"423 with the first tag", KpmlResponseContents(423, "Timer Expired", "t"),
         "      code=\"423\"\r\n      text=\"Timer Expired\"\r\n      tag=\"t\"/>\r\n"},
        {"501", KpmlResponseContents(501, "Bad Document"), "      code=\"501\"\r\n      text=\"Bad Document\"/>\r\n"},
        {"code -1", KpmlResponseContents(), "      code=\"-1\"\r\n      text=\"\"/>\r\n"},
        // A subscriber's tag cannot end the attribute or add markup to our report.
        {"a tag with markup", KpmlResponseContents("1", "a\"/><x y='&"),
         "      code=\"200\"\r\n      text=\"OK\"\r\n      digits=\"1\"\r\n"
         "      tag=\"a&quot;/&gt;&lt;x y=&apos;&amp;\"/>\r\n"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.response.Encode(), kHead + c.tail);
    }
    EXPECT_EQ(KpmlResponseContents::StaticType(), "application/kpml-response+xml");
}

}  // namespace
