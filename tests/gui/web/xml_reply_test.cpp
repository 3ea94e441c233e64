// Replies parsed without the blank runs between tags make the tree the toolkit makes of the whole body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/xml_reply.h"
#include "xcap_test_support.h"

namespace {

TEST(XmlReply, BlankRunsAfterTagsGoAndTheTreeStaysTheSame)
{
    struct Case {
        const char* name;
        std::string body;
        bool dropped;          // whether the blanks were taken out
        std::string compact;  // the body then
    };
    const std::vector<Case> cases = {
        {"indented list", "<?xml version=\"1.0\"?>\n<l>\n <e a='1'>\n  <p>x</p>\n </e>\r\n\t<e/>\n</l>\n", true,
         "<?xml version=\"1.0\"?>\n<l><e a='1'><p>x</p></e><e/></l>"},
        {"declared UTF-8, any case", "<?xml version='1.0' encoding='utf-8'?><a> <b/> </a>", true,
         "<?xml version='1.0' encoding='utf-8'?><a><b/></a>"},
        {"text with blanks inside and at the end", "<a>x <b> </b>y z </a>", true, "<a>x <b></b>y z </a>"},
        {"text starting with a blank", "<a> x <b/></a>", false, ""},
        {"text starting with a character reference", "<a><b/>&#32;x</a>", false, ""},
        {"blank element text", "<a><b>   </b><c>\n</c></a>", true, "<a><b></b><c></c></a>"},
        {"quoted '>' in attributes", "<a x='>  ' y=\"a>b\"> <b/> </a>", true, "<a x='>  ' y=\"a>b\"><b/></a>"},
        {"blanks after a comment, PI and CDATA kept",
         "<a><!-- <x> --> <?p d?> <![CDATA[ <y> ]]> <b/></a>", true,
         "<a><!-- <x> --> <?p d?> <![CDATA[ <y> ]]> <b/></a>"},
        {"text and a CDATA section", "<a>t<![CDATA[c]]>u</a>", true, "<a>t<![CDATA[c]]>u</a>"},
        {"entities and non-ASCII", "<a>&amp; <b>\xC3\xA9</b>x &#32; </a>", true, "<a>&amp; <b>\xC3\xA9</b>x &#32; </a>"},
        {"UTF-8 mark", "\xEF\xBB\xBF<a> <b/> </a>", true, "\xEF\xBB\xBF<a><b/></a>"},
        {"other encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><a> <b>\xE9</b> </a>", false, ""},
        {"document type", "<!DOCTYPE a [<!ENTITY e ' '>]><a> &e; <b/> </a>", false, ""},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), false, ""},
        {"open tag", "<a> <b", false, ""},
        {"open comment", "<a> <!-- x", false, ""},
        {"'<' in an attribute", "<a x='<'> </a>", false, ""},
        {"not XML", "hello world", true, "hello world"},
        {"mismatched tags stay broken", "<a> <b> </a>", true, "<a><b></a>"},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases) {
        std::string compact;
        EXPECT_EQ(DropBlankRunsAfterTags(c.body.data(), c.body.size(), compact), c.dropped) << c.name;
        if (c.dropped)
            EXPECT_EQ(compact, c.compact) << c.name;
        CxmlDocument plain;
        CxmlDocument reply;
        bool plainOk = plain.LoadBytes(c.body.data(), c.body.size());
        EXPECT_EQ(LoadXmlReply(reply, c.body.data(), c.body.size()), plainOk) << c.name;
        EXPECT_EQ(TreeText(reply), TreeText(plain)) << c.name;
    }
}

// The toolkit reads a body in blocks and drops a text's first piece when it is
// blank, so a text starting with blanks loses them when a block ends inside
// them. Taking blanks out moves the block ends: whatever the offsets, the tree
// must stay the toolkit's.
TEST(XmlReply, TextsComeOutAsTheToolkitReadsThemAtAnyOffset)
{
    for (int pad = 0; pad < 48; ++pad)
        for (const char* text : {"   Anna ", "&#32; Anna", "Anna \n  Smith  "}) {
            std::string body = "<l>\n" + std::string(static_cast<size_t>(pad), ' ') + "<p/>\n";
            for (int i = 0; i < 60; ++i)
                body += "  <e>\n    <d>" + std::string(text) + std::to_string(i) + "</d>\n  </e>\n";
            body += "</l>\n";
            std::string compact;
            // Only a text that starts with no blank can be read without the blank runs.
            EXPECT_EQ(DropBlankRunsAfterTags(body.data(), body.size(), compact), text[0] == 'A');
            CxmlDocument plain;
            CxmlDocument reply;
            ASSERT_TRUE(plain.LoadBytes(body.data(), body.size()));
            ASSERT_TRUE(LoadXmlReply(reply, body.data(), body.size()));
            ASSERT_EQ(TreeText(reply), TreeText(plain)) << "padding " << pad << ", text \"" << text << "\"";
        }
}

}  // namespace
