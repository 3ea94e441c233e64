// Saved XML documents: the bytes the program writes are the toolkit writer's, for every
// kind of node, escape, indentation and character, so files written before stay the same.
#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/sstream.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/utf8.h"
#include "foundation/xml_document.h"
#include "settings_fixture.h"

namespace {

// The result of one save. `bytes` may hold part of a document when `ok` is false.
struct Saved {
    bool ok = false;
    std::string bytes;
};

// What the program's Save writes, and what the toolkit's own writer writes.
Saved Ours(const CxmlDocument& document, int indentstep)
{
    wxMemoryOutputStream stream;
    Saved saved;
    saved.ok = document.Save(stream, indentstep);
    saved.bytes.resize(stream.GetSize());
    stream.CopyTo(saved.bytes.data(), saved.bytes.size());
    return saved;
}

Saved Toolkits(const CxmlDocument& document, int indentstep)
{
    wxMemoryOutputStream stream;
    Saved saved;
    // The qualified name calls the base class's writer on the same object, so both results come
    // from one tree and differ only by writer.
    saved.ok = document.wxXmlDocument::Save(stream, indentstep);
    saved.bytes.resize(stream.GetSize());
    stream.CopyTo(saved.bytes.data(), saved.bytes.size());
    return saved;
}

void ExpectSameAsToolkit(const CxmlDocument& document, const std::string& what)
{
    // A step of 0 still turns automatic indentation on, with no spaces, while -1 turns it off.
    // Both are edge cases beside the ordinary 2 and 4.
    for (int indentstep : {2, 0, 4, -1}) {
        SCOPED_TRACE(what + ", indent step " + std::to_string(indentstep));
        const Saved ours = Ours(document, indentstep);
        const Saved toolkits = Toolkits(document, indentstep);
        EXPECT_EQ(ours.ok, toolkits.ok);
        // After a failed save only the failure has to match, not what was written up to that
        // point.
        if (toolkits.ok)
            EXPECT_EQ(ours.bytes, toolkits.bytes);
    }
}

// A plain literal would be converted to wxString by the current locale, so text beyond ASCII goes
// through this.
wxString U(const char* utf8)
{
    return FromUtf8(utf8);
}

TEST(XmlDocumentSave, WritesWhatTheToolkitWritesForEveryKindOfNode)
{
    // The flags go to the parser. By default it drops text nodes made only of whitespace, so the
    // row about kept whitespace needs its own flag.
    struct Case {
        const char* name;
        const char* xml;
        int flags;
    } cases[] = {
        {"an empty root", "<a/>", wxXMLDOC_NONE},
        {"attributes in their order", "<a z=\"1\" b=\"2\" m=\"\"/>", wxXMLDOC_NONE},
        {"escapes in text and attributes",
         "<a v=\"&lt;&gt;&amp;&quot;'&#9;&#10;&#13;\">&lt;b&gt; &amp; \"quoted\" 'single' &#13; tab&#9;end</a>",
         wxXMLDOC_NONE},
        {"nested elements", "<a><b><c>text</c><d/></b><e x=\"1\">more</e></a>", wxXMLDOC_NONE},
        {"mixed text and elements", "<a>before<b>in</b>between<c/>after</a>", wxXMLDOC_NONE},
        {"a text child first and an element last", "<a>text<b/></a>", wxXMLDOC_NONE},
        {"whitespace kept", "<a>\n  <b> x </b>\n  <c/>\n</a>", wxXMLDOC_KEEP_WHITESPACE_NODES},
        {"CDATA, comments and instructions",
         "<?xml version=\"1.0\"?><!--top--><?pi top data?><a><![CDATA[<raw> & ]]><!-- c --><?target some data?><b/></a>",
         wxXMLDOC_NONE},
        {"every width of UTF-8", "<a n=\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\">\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80</a>",
         wxXMLDOC_NONE},
        {"a version of its own", "<?xml version=\"1.1\" encoding=\"UTF-8\"?><a/>", wxXMLDOC_NONE},
    };
    for (const Case& c : cases) {
        CxmlDocument document;
        // A document that doesn't load ends the test, since comparing two saves of it would prove
        // nothing about the row.
        ASSERT_TRUE(document.LoadBytes(c.xml, std::strlen(c.xml), c.flags)) << c.name;
        ExpectSameAsToolkit(document, c.name);
    }
}

TEST(XmlDocumentSave, DocumentsBuiltInMemoryAndOtherEncodingsToo)
{
    {
        CxmlDocument document;
        auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Contacts");
        // The document owns the root from here on, and the root owns the nodes below it.
        document.SetRoot(root);
        auto* contact = new wxXmlNode(root, wxXML_ELEMENT_NODE, "Contact");
        contact->AddAttribute("name", U("Zo\xc3\xab <&> \"q\""));
        // The constructor links the node into its parent, which deletes it later, so the unused
        // result of `new` is not lost. A parser would turn a raw \r\n into \n, but a node built in
        // memory keeps the carriage return.
        new wxXmlNode(contact, wxXML_TEXT_NODE, "", U("line one\nline two\r\n\ttabbed"));
        ExpectSameAsToolkit(document, "built in memory");
    }
    {
        // Another encoding goes to the toolkit's writer unchanged.
        CxmlDocument document;
        document.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "a"));
        document.SetFileEncoding("ISO-8859-1");
        // The one character shows which encoding was written: it is the single byte e9 in
        // ISO-8859-1 but c3 a9 in UTF-8.
        document.GetRoot()->AddAttribute("v", U("\xc3\xa9"));
        ExpectSameAsToolkit(document, "ISO-8859-1");
    }
    {
        // A character UTF-8 cannot hold fails the save, as it does in the toolkit.
        CxmlDocument document;
        document.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "a"));
        wxString bad;
        // 0xD800 is half of a surrogate pair and no character by itself. It is appended as a code
        // point because no valid UTF-8 literal could produce it through U().
        bad.append(wxUniChar(0xD800));
        document.GetRoot()->AddAttribute("v", bad);
        EXPECT_FALSE(Ours(document, 2).ok);
    }
    {
        CxmlDocument empty;
        EXPECT_FALSE(Ours(empty, 2).ok) << "a document without a root is not written";
    }
}

// Random trees of every node kind with text drawn from the characters that
// matter to escaping and encoding, compared with the toolkit byte for byte.
TEST(XmlDocumentSave, RandomDocumentsMatchTheToolkit)
{
    // The fixed seed gives the same trees on each run of a build, so a failing round can be
    // repeated by its number.
    std::mt19937 random(20261216);
    // "]]" can be followed by ">", which puts the end mark of a CDATA section into ordinary text.
    const std::vector<wxString> pieces = {"a", " ", "<", ">", "&", "\"", "'", "\t", "\n", "\r", "]]",
                                          U("\xc3\xa9"), U("\xe4\xb8\xad"), U("\xf0\x9f\x98\x80"), "word"};
    // Joins 0 to 7 pieces, so empty texts and empty attribute values occur as well.
    auto text = [&] {
        wxString s;
        const int n = static_cast<int>(random() % 8);
        for (int i = 0; i < n; ++i)
            s += pieces[random() % pieces.size()];
        return s;
    };
    auto name = [&] { return wxString::Format("n%u", static_cast<unsigned>(random() % 50)); };
    // Adds 0 to 4 children and calls itself for elements, which is why it is a std::function: a
    // lambda held by `auto` can't name itself.
    std::function<void(wxXmlNode*, int)> fill = [&](wxXmlNode* parent, int depth) {
        const int children = static_cast<int>(random() % 5);
        for (int i = 0; i < children; ++i) {
            switch (random() % 6) {
            case 0:
            case 1: {
                auto* element = new wxXmlNode(parent, wxXML_ELEMENT_NODE, name());
                // The counter in the name keeps attributes of one element apart even when name()
                // repeats: n7_2 and n7_1.
                for (unsigned a = random() % 3; a > 0; --a)
                    element->AddAttribute(name() + wxString::Format("_%u", a), text());
                // Started at depth 0 for the root, this stops at elements five levels below it and
                // so bounds the size of the tree.
                if (depth < 4)
                    fill(element, depth + 1);
                break;
            }
            case 2:
            case 3: new wxXmlNode(parent, wxXML_TEXT_NODE, "", text()); break;
            // CDATA and comment text comes from name() and not from text(), so it never contains
            // "]]>" or "--", which would end or break such a node.
            case 4: new wxXmlNode(parent, wxXML_CDATA_SECTION_NODE, "", "cdata " + name()); break;
            default: new wxXmlNode(parent, wxXML_COMMENT_NODE, "", " note " + name() + " "); break;
            }
        }
    };
    for (int round = 0; round < 300; ++round) {
        CxmlDocument document;
        auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "root");
        document.SetRoot(root);
        fill(root, 0);
        ExpectSameAsToolkit(document, "random document " + std::to_string(round));
        // Failed expectations don't stop the loop by themselves. Leaving after the first bad round
        // keeps the output to one document, out of up to 300 with four saves each.
        if (HasFailure())
            break;
    }
}

}  // namespace
