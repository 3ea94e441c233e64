// The presence document: what a contact's NOTIFY says, and what we publish.
#include <gtest/gtest.h>

#include <string>

#include "core/parse_exception.h"
#include "presence/pidf_contents.h"

namespace {

// Reads presence documents and checks whether a tuple was found, its basic status and its note,
// then writes documents and reads one back. In a table row, tuple, open and note are the answers
// expected from HasTuple, IsOpen and GetNote. The entity is the same in each row, so it is
// compared with a constant. Bodies that cannot be read are kept in a test of their own, because
// there every getter has to throw.
struct ReadCase {
    const char* name;
    const char* text;
    bool tuple;
    bool open;
    const char* note;
};

TEST(PidfContentsTest, ReadsTheFirstTuplesBasicStatusAndNote)
{
    // The first tuple alone decides: a second one that is open and has a note changes nothing.
    // Elements are matched by namespace and not by prefix, so p:basic counts when p stands for the
    // PIDF namespace, while o:basic from another namespace leaves the tuple not open. Blanks
    // around the status word are dropped, and "&amp;" in a note reads as "&".
    const ReadCase cases[] = {
        {"open with note",
         R"(<?xml version="1.0"?><presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h">)"
         R"(<tuple id="t1"><status><basic>open</basic></status><note>Away</note></tuple></presence>)",
         true, true, "Away"},
        {"closed keeps its note",
         R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h"><tuple id="a">)"
         R"(<status><basic>closed</basic></status><note>Gone home</note></tuple></presence>)",
         true, false, "Gone home"},
        {"second tuple ignored",
         R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h">)"
         R"(<tuple id="a"><status><basic>closed</basic></status></tuple>)"
         R"(<tuple id="b"><status><basic>open</basic></status><note>x</note></tuple></presence>)",
         true, false, ""},
        {"no tuple", R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h"/>)", false, false, ""},
        {"prefixed names and blanks around basic",
         R"(<p:presence xmlns:p="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h"><p:tuple id="a">)"
         R"(<p:status><p:basic> open </p:basic></p:status><p:note>On the phone</p:note></p:tuple></p:presence>)",
         true, true, "On the phone"},
        {"extensions passed over, escaped note read",
         R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid" )"
         R"(entity="sip:bob@h"><tuple id="a"><status><basic>open</basic><rpid:x>closed</rpid:x></status>)"
         R"(<note>Tom &amp; Jerry</note><note>second</note></tuple></presence>)",
         true, true, "Tom & Jerry"},
        {"a basic of another namespace is not ours",
         R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" xmlns:o="urn:other" entity="sip:bob@h">)"
         R"(<tuple id="a"><status><o:basic>open</o:basic></status></tuple></presence>)",
         true, false, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        PidfContents document{std::string(c.text)};
        // A document without a tuple is not an error. It reads as not open with an empty note,
        // just like a closed contact, and only HasTuple tells the two apart.
        EXPECT_EQ(document.HasTuple(), c.tuple);
        EXPECT_EQ(document.IsOpen(), c.open);
        EXPECT_EQ(document.GetNote(), c.note);
        EXPECT_EQ(document.GetEntity(), "sip:bob@h");
    }
}

TEST(PidfContentsTest, ADocumentThatDoesNotReadFailsEveryAccess)
{
    // The last two are sound XML and are refused for their root alone: one lacks the namespace and
    // the other has the wrong name.
    const char* const bad[] = {
        "",
        "not xml",
        R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"><tuple>)",
        R"(<presence entity="sip:bob@h"/>)",  // no PIDF namespace
        R"(<other xmlns="urn:ietf:params:xml:ns:pidf"/>)",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // The braces matter: with parentheses this line would declare a function that takes a
        // string named text. Construction stands outside the checks below because it must not
        // throw.
        PidfContents document{std::string(text)};
        EXPECT_THROW(document.IsOpen(), ParseException);
        // The second getter has to throw as well, so a failed read is not forgotten once it has
        // been reported.
        EXPECT_THROW(document.GetNote(), ParseException);
    }
}

TEST(PidfContentsTest, AnExternalEntityIsNotRead)
{
    // The note consists of nothing but a reference to an entity that names a local file. Had the
    // file been loaded, its text would turn up in the note.
    PidfContents document{
        std::string(R"(<!DOCTYPE presence [<!ENTITY e SYSTEM "file:///etc/hostname">]>)"
                    R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@h"><tuple id="a">)"
                    R"(<status><basic>open</basic></status><note>&e;</note></tuple></presence>)")};
    // The unresolved reference costs only the note, and the status beside it still reads. The KPML
    // request reader is stricter and refuses a body with an entity declaration.
    EXPECT_TRUE(document.IsOpen());
    EXPECT_EQ(document.GetNote(), "");
}

TEST(PidfContentsTest, WritesOneTupleWithTheEscapedNote)
{
    // The arguments are the entity, the tuple's id, the open flag and the note in plain text; the
    // writer does the escaping, so callers must not.
    PidfContents open("sip:alice@127.0.0.1", "alice", true, "Tom & <Jerry> \"quoted\"");
    EXPECT_EQ(open.Encode(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:alice@127.0.0.1\">\r\n"
              "  <tuple id=\"alice\">\r\n"
              "    <status><basic>open</basic></status>\r\n"
              "    <note>Tom &amp; &lt;Jerry&gt; &quot;quoted&quot;</note>\r\n"
              "  </tuple>\r\n"
              "</presence>\r\n");
    // What we write reads back as written.
    PidfContents again{open.Encode()};
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(again.GetNote(), "Tom & <Jerry> \"quoted\"");

    // An empty note leaves the element out. Reading gives an empty note for that as well, so
    // nothing is lost on the way back.
    PidfContents closed("sip:alice@127.0.0.1", "alice", false, "");
    EXPECT_NE(closed.Encode().find("<basic>closed</basic>"), std::string::npos);
    EXPECT_EQ(closed.Encode().find("<note>"), std::string::npos);
}

}  // namespace
