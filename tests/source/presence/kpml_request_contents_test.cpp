// The KPML request document: what the reader takes from a subscriber's body, what it refuses and why, and the
// exact document the writer makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parse_exception.h"
#include "presence/kpml_request_contents.h"

namespace {

// Feeds hand-built XML to the request reader and compares its getters with fixed values, then
// compares the writer's output with a whole expected text. Document wraps a fragment in a root
// element that is right by default, so a case spells out only what it varies. ErrorOf turns the
// exception of a refused body into its message, which lets a table compare reasons as strings.
// Every test builds its own request objects, so no changing state passes from one to the next.
const std::string kHead = "<?xml version=\"1.0\"?>\n";

// The second argument replaces all of the root's attributes, not just the version: passing ""
// drops the namespace and the version together. It has to begin with a blank because it is joined
// straight onto the element name.
std::string Document(const std::string& inner, const std::string& rootAttributes =
                                                    " xmlns=\"urn:ietf:params:xml:ns:kpml-request\" version=\"1.0\"")
{
    return kHead + "<kpml-request" + rootAttributes + ">\n" + inner + "</kpml-request>\n";
}

// Building a request from a bad body does not throw, so a getter has to be called to bring the
// error out. An empty result means that no ParseException came; an exception of another type
// passes through to the test.
std::string ErrorOf(const std::string& text)
{
    try {
        KpmlRequestContents request(text);
        request.GetRegexes();
    } catch (const ParseException& e) {
        return e.what();
    }
    return "";
}

TEST(KpmlRequestContents, ReadsPatternsInDocumentOrder)
{
    KpmlRequestContents request(Document("  <stream>reverse</stream>\n  <pattern>\n"
                                         "    <regex tag=\"first\">x{3}</regex>\n    <regex>#</regex>\n"
                                         "  </pattern>\n"));
    ASSERT_TRUE(request.IsWellFormed());
    EXPECT_EQ(request.GetStream(), "reverse");
    // This one asserts because the lines below index the list, and going on with a shorter one
    // would read past its end.
    ASSERT_EQ(request.GetRegexes().size(), 2u);
    EXPECT_EQ(request.GetRegexes()[0].Regex(), "x{3}");
    EXPECT_EQ(request.GetRegexes()[0].Tag(), "first");
    EXPECT_EQ(request.GetRegexes()[1].Regex(), "#");
    // A regex without a tag attribute reads as one with an empty tag, so the two cannot be told
    // apart here.
    EXPECT_EQ(request.GetRegexes()[1].Tag(), "");
    // The pattern has no attributes and no flush element, so this and the next four lines pin down
    // the defaults.
    EXPECT_EQ(request.GetPersist(), KpmlRequestContents::OneShot);
    EXPECT_EQ(request.GetInterdigitTimer(), 4000);
    EXPECT_EQ(request.GetCriticalDigitTimer(), 1000);
    EXPECT_EQ(request.GetExtraDigitTimer(), 500);
    EXPECT_FALSE(request.GetFlush());
}

TEST(KpmlRequestContents, APrefixedNamespace)
{
    // Elements and the version and tag attributes carry the prefix; the pattern's attributes are read bare.
    const std::string text = kHead +
                             "<k:kpml-request xmlns:k=\"urn:ietf:params:xml:ns:kpml-request\" k:version=\"1.0\">"
                             "<k:pattern interdigittimer=\"2000\" k:persist=\"persist\">"
                             "<k:regex k:tag=\"t\">1</k:regex><regex tag=\"u\">2</regex></k:pattern>"
                             "</k:kpml-request>";
    KpmlRequestContents request(text);
    ASSERT_TRUE(request.IsWellFormed());
    // interdigittimer is written bare and persist with the prefix, and both take effect, unlike
    // the version below, which must carry the prefix.
    EXPECT_EQ(request.GetInterdigitTimer(), 2000);
    EXPECT_EQ(request.GetPersist(), KpmlRequestContents::PersistAlways);
    ASSERT_EQ(request.GetRegexes().size(), 1u) << "an unprefixed regex is an unknown element";
    EXPECT_EQ(request.GetRegexes()[0].Tag(), "t");
    // Without the prefix the version is not found.
    EXPECT_EQ(ErrorOf(kHead + "<k:kpml-request xmlns:k=\"urn:ietf:params:xml:ns:kpml-request\" version=\"1.0\">"
                              "<k:pattern/></k:kpml-request>"),
              "No version");
}

TEST(KpmlRequestContents, RefusedDocuments)
{
    // The error field is the full message expected, or "" for a body that fails as XML, where only
    // the opening words of the message are fixed.
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Several of these roots declare no namespace and are still judged by their name, version and
    // children, so the absent namespace is not what gets them refused. The stream case shows that
    // a valid root with known content is not enough without a pattern.
    const std::vector<Case> table = {
        {"version 1.1", Document("<pattern/>", " xmlns=\"urn:ietf:params:xml:ns:kpml-request\" version=\"1.1\""),
         "Unsupported version"},
        {"no version", Document("<pattern/>", ""), "No version"},
        {"a root named kpml", kHead + "<kpml version=\"1.0\"><pattern/></kpml>", "No kpml-request"},
        {"a root without children", kHead + "<kpml-request version=\"1.0\"/>", "Empty kpml-request"},
        {"only a stream", Document("<stream>reverse</stream>"), "No valid pattern found"},
        {"not XML", "<kpml-request version=\"1.0\"><pattern>", ""},
        {"an entity declaration", kHead + "<!DOCTYPE k [<!ENTITY a \"aaaa\">]><kpml-request version=\"1.0\">"
                                         "<pattern><regex>&a;</regex></pattern></kpml-request>",
         ""},
        {"empty", "", ""},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        KpmlRequestContents request(c.text);
        // Asking whether the body is well-formed reports a failure as false and does not throw, so
        // callers can test with it before they use a getter.
        EXPECT_FALSE(request.IsWellFormed());
        // ErrorOf parses the text again in an object of its own. The request above is left for the
        // last check, which shows that it throws even after IsWellFormed has already reported the
        // failure.
        const std::string error = ErrorOf(c.text);
        // A given message has to match whole. Otherwise rfind with position 0 can match only at
        // the very start, which makes it a test for the prefix.
        if (*c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(error.rfind("Invalid XML", 0), 0u) << error;
        EXPECT_THROW(request.GetRegexes(), ParseException) << "every access throws";
    }
}

TEST(KpmlRequestContents, PatternAttributesAndChildren)
{
    struct Case {
        const char* name;
        std::string pattern;
        // Holds the enum's number: 1 is what a pattern without the attribute gives, which is
        // OneShot, and 2 is what single-notify gives.
        int persist;
        int interdigit;
        bool flush;
        size_t regexes;
    };
    // Timer text is read as a leading number: blanks are skipped and reading stops at the first
    // character that does not fit, so " 2500ms" gives 2500 and "abc" gives 0, not the default
    // 4000. 99999999999999 is held at 2147483647, the largest 32-bit int. An empty pattern still
    // makes a valid request, so users of GetRegexes must cope with an empty list.
    const std::vector<Case> table = {
        {"persist forever is one-shot", "<pattern persist=\"forever\"><regex>1</regex></pattern>", 1, 4000, false, 1},
        {"single-notify", "<pattern persist=\"single-notify\"><regex>1</regex></pattern>", 2, 4000, false, 1},
        {"a timer of abc is 0", "<pattern interdigittimer=\"abc\"><regex>1</regex></pattern>", 1, 0, false, 1},
        {"a blank and 2500ms is 2500", "<pattern interdigittimer=\" 2500ms\"><regex>1</regex></pattern>", 1, 2500,
         false, 1},
        {"flush yes", "<pattern><flush>yes</flush><regex>1</regex></pattern>", 1, 4000, true, 1},
        {"flush maybe is no", "<pattern><flush>maybe</flush><regex>1</regex></pattern>", 1, 4000, false, 1},
        {"a second flush is ignored", "<pattern><flush>no</flush><flush>yes</flush><regex>1</regex></pattern>", 1,
         4000, false, 1},
        {"an empty pattern, and nothing after it is read",
         "<pattern/><pattern><regex>1</regex></pattern><stream>x</stream>", 1, 4000, false, 0},
        {"a second pattern is ignored", "<pattern><regex>1</regex></pattern><pattern><regex>2</regex></pattern>", 1,
         4000, false, 1},
        {"an empty regex is kept", "<pattern><regex/></pattern>", 1, 4000, false, 1},
        {"unknown elements are skipped", "<foo/><pattern><bar/><regex>1<baz/></regex></pattern>", 1, 4000, false, 1},
        {"a huge timer is held at the limit", "<pattern interdigittimer=\"99999999999999\"><regex>1</regex></pattern>",
         1, 2147483647, false, 1},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        KpmlRequestContents request(Document(c.pattern));
        // The getters below throw on a refused body, so the test stops here with a plain failure
        // instead.
        ASSERT_TRUE(request.IsWellFormed());
        EXPECT_EQ(request.GetPersist(), c.persist);
        EXPECT_EQ(request.GetInterdigitTimer(), c.interdigit);
        EXPECT_EQ(request.GetFlush(), c.flush);
        EXPECT_EQ(request.GetRegexes().size(), c.regexes);
    }
}

TEST(KpmlRequestContents, RegexWithPreAndOtherAttributes)
{
    // The attribute named odd is unknown to the reader and does not get the document refused.
    KpmlRequestContents request(Document(
        "<pattern criticaldigittimer=\"-7\" extradigittimer=\"+9\" long=\"3\" longrepeat=\"true\" nopartial=\"TRUE\""
        " enterkey=\"#\" odd=\"1\"><regex tag=\"t\"><pre>1</pre>2x</regex></pattern>"));
    ASSERT_TRUE(request.IsWellFormed());
    ASSERT_EQ(request.GetRegexes().size(), 1u);
    // The text of pre is split off and not joined to the rest: "<pre>1</pre>2x" gives "2x" here
    // and "1" from Pre, never "12x".
    EXPECT_EQ(request.GetRegexes()[0].Regex(), "2x");
    EXPECT_EQ(request.GetRegexes()[0].Tag(), "t");
    EXPECT_EQ(request.GetRegexes()[0].Pre(), "1");
    // A sign is accepted and a negative value is neither refused nor raised to 0, so code that
    // uses the timers cannot count on a positive number.
    EXPECT_EQ(request.GetCriticalDigitTimer(), -7);
    EXPECT_EQ(request.GetExtraDigitTimer(), 9);
    EXPECT_EQ(request.GetLong(), 3);
    EXPECT_TRUE(request.GetLongRepeat());
    // nopartial was given as "TRUE" and longrepeat as "true": the comparison heeds case, and any
    // other spelling counts as false without an error.
    EXPECT_FALSE(request.GetNoPartial()) << "only exactly true";
    EXPECT_EQ(request.GetEnterKey(), "#");
}

TEST(KpmlRequestContents, WritesTheDocument)
{
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<kpml-request xmlns=\"urn:ietf:params:xml:ns:kpml-request\"\r\n"
        "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        "    xsi:schemaLocation=\"urn:ietf:params:xml:ns:kpml-request kpml-request.xsd\"\r\n"
        "    version=\"1.0\">\r\n";
    // A request with nothing set writes no attributes, so the default timers stay implied. The
    // pattern is still written, as a reader refuses a document without one.
    EXPECT_EQ(KpmlRequestContents().Encode(), head + "<pattern>\r\n</pattern>\r\n</kpml-request>\r\n");

    // Each optional part gets a value other than its default, such as 2000 where the default is
    // 4000, so that each has to appear in the output.
    KpmlRequestContents full;
    full.SetStream("reverse");
    full.SetPersist(KpmlRequestContents::PersistAlways);
    full.SetInterdigitTimer(2000);
    full.SetCriticalDigitTimer(900);
    full.SetExtraDigitTimer(400);
    full.SetLong(2);
    full.SetLongRepeat(true);
    full.SetNoPartial(true);
    full.SetEnterKey("#");
    full.SetFlush(true);
    // The braces take the expression, the tag and the pre text in that order, while the output
    // puts the tag first and the expression last.
    full.AddRegex({"x{3}", "t", "1"});
    // An empty tag and an empty pre text leave out the attribute and the element altogether,
    // rather than writing them empty.
    full.AddRegex({"#", "", ""});
    EXPECT_EQ(full.Encode(), head +
                                 "<stream>reverse</stream>\r\n"
                                 "<pattern\r\n"
                                 "    persist=\"persist\"\r\n"
                                 "    interdigittimer=\"2000\"\r\n"
                                 "    criticaldigittimer=\"900\"\r\n"
                                 "    extradigittimer=\"400\"\r\n"
                                 "    long=\"2\"\r\n"
                                 "    longrepeat=\"true\"\r\n"
                                 "    nopartial=\"true\"\r\n"
                                 "    enterkey=\"#\">\r\n"
                                 "  <flush>yes</flush>\r\n"
                                 "  <regex tag=\"t\"><pre>1</pre>x{3}</regex>\r\n"
                                 "  <regex>#</regex>\r\n"
                                 "</pattern>\r\n"
                                 "</kpml-request>\r\n");
    // What the writer makes, the reader takes back.
    KpmlRequestContents again(full.Encode());
    // The writer's document declares a second namespace and a schema location on its root, and the
    // reader has to accept both for the round trip to hold.
    ASSERT_TRUE(again.IsWellFormed());
    EXPECT_EQ(again.GetRegexes().size(), 2u);
    EXPECT_EQ(again.GetRegexes()[0].Pre(), "1");
    EXPECT_EQ(again.GetInterdigitTimer(), 2000);
    EXPECT_TRUE(again.GetFlush());
    EXPECT_EQ(KpmlRequestContents::StaticType(), "application/kpml-request+xml");
}

}  // namespace
