// Property bags, the text forms of the typed exchange functions, idents and flag words.
#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "foundation/flags.h"
#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "foundation/utf8.h"
#include "foundation/xml_document.h"
#include "settings_fixture.h"

namespace {

wxXmlNode* Parse(CxmlDocument& document, const std::string& xml)
{
    EXPECT_TRUE(document.LoadBytes(xml.data(), xml.size())) << xml;
    return document.GetRoot();
}

TEST(PropertyBag, ChildNamesMatchIgnoringCaseAndNewOnesKeepTheirCase)
{
    CxmlDocument document;
    wxXmlNode* root = Parse(document, "<options><skin>a</skin></options>");
    CPropertyNode found(root, "Skin", false);
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetElement()->GetName(), "skin");
    CPropertyNode created(root, "Skin", true);
    EXPECT_EQ(created.GetElement()->GetName(), "Skin");
    EXPECT_NE(created.GetElement(), found.GetElement()) << "create never reuses an existing child";
    CPropertyNode missing(root, "nothing", false);
    EXPECT_FALSE(missing.IsValid());
    CPropertyNode self(root, "", false);
    EXPECT_EQ(self.GetElement(), root);
}

TEST(PropertyBag, DocumentRootBagNeedsTheExactRootName)
{
    CxmlDocument document;
    Parse(document, "<Options/>");
    EXPECT_FALSE(CPropertyNode(document, "options").IsValid());
    CxmlDocument empty;
    CPropertyNode made(empty, "options");
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(empty.GetRoot()->GetName(), "options");
}

TEST(PropertyBag, AttributeAndNamePairBags)
{
    CxmlDocument document;
    wxXmlNode* root = Parse(document,
                            "<r a='1'><entry name='x' value='5'/><entry name='y' value=''/><other name='z' value='9'/></r>");
    CPropertyProp props(root);
    EXPECT_EQ(ReadPropertyString(props, "a", "d"), "1");
    EXPECT_EQ(ReadPropertyString(props, "b", "d"), "d");
    CPropertyName pairs(root, "entry", "name", "value");
    EXPECT_EQ(ReadPropertyLong(pairs, "x", 3), 5);
    EXPECT_EQ(ReadPropertyLong(pairs, "y", 3), 3) << "an empty value gives the default";
    EXPECT_EQ(ReadPropertyLong(pairs, "z", 3), 0) << "no entry leaves the value untouched: 0, whatever the default";
    EXPECT_EQ(ReadPropertyString(pairs, "z", "d"), "");
    CPropertyNode none(nullptr);
    EXPECT_FALSE(none.Write("k", wxVariant("v")));
    EXPECT_EQ(ReadPropertyLong(none, "k", 42), 42);
}

TEST(ValueForms, ReadTable)
{
    struct Case {
        const char* name;
        const char* xml;  // children of the section
        long scale;
        bool enabled;
        const char* text;
    } cases[] = {
        {"all absent take the defaults", "", 1000, true, "default name"},
        {"empty number reads 0, not the default", "<scale/>", 0, true, "default name"},
        {"leading digits", "<scale>90s</scale>", 90, true, "default name"},
        {"blanks and sign", "<scale>  -12x</scale>", -12, true, "default name"},
        {"not a number", "<scale>abc</scale>", 0, true, "default name"},
        {"Yes is true", "<enabled>Yes</enabled>", 1000, true, "default name"},
        {"OFF is false", "<enabled>OFF</enabled>", 1000, false, "default name"},
        {"maybe is the default", "<enabled>maybe</enabled>", 1000, true, "default name"},
        {"empty bool is the default", "<enabled/>", 1000, true, "default name"},
        {"empty text is empty", "<name/>", 1000, true, ""},
        {"key names ignore case", "<SCALE>5</SCALE><Name>n</Name>", 5, true, "n"},
        {"unknown keys are ignored", "<foo>1</foo><scale>3</scale>", 3, true, "default name"},
    };
    for (const Case& c : cases) {
        CxmlDocument document;
        wxXmlNode* root = Parse(document, std::string("<section>") + c.xml + "</section>");
        TestSection section;
        CPropertyNode bag(root);
        section.Exchange(bag, false);
        EXPECT_EQ(section.scale.Get(), c.scale) << c.name;
        EXPECT_EQ(section.enabled.Get(), c.enabled) << c.name;
        EXPECT_EQ(ToUtf8(section.name), c.text) << c.name;
    }
}

TEST(ValueForms, WriteForms)
{
    struct Case {
        const char* name;
        const char* readFrom;
        const char* written;
    } cases[] = {
        {"bool read as yes is written 1", "<enabled>yes</enabled>", "<enabled>1</enabled>"},
        {"bool read as false is written 0", "<enabled>false</enabled>", "<enabled>0</enabled>"},
        {"number in decimal", "<scale>0012</scale>", "<scale>12</scale>"},
        {"negative number", "<scale>-5</scale>", "<scale>-5</scale>"},
        {"date round trip", "<when>2010-02-05 11:40:53</when>", "<when>2010-02-05 11:40:53</when>"},
        {"no date stays empty", "<when></when>", "<when></when>"},
        {"default written too", "", "<scale>1000</scale>"},
    };
    for (const Case& c : cases) {
        CxmlDocument in;
        TestSection section;
        CPropertyNode read(Parse(in, std::string("<s>") + c.readFrom + "</s>"));
        section.Exchange(read, false);
        CxmlDocument out;
        CPropertyNode write(out, "s");
        section.Exchange(write, true);
        wxMemoryOutputStream stream;
        out.Save(stream, 0);
        std::string text(stream.GetLength(), '\0');
        stream.CopyTo(text.data(), text.size());
        EXPECT_NE(text.find(c.written), std::string::npos) << c.name << ": " << text;
    }
}

TEST(ValueForms, MalformedDateLeavesTheMember)
{
    CxmlDocument document;
    TestSection section;
    section.when = wxDateTime(1, wxDateTime::Jan, 2001, 2, 3, 4);
    CPropertyNode bag(Parse(document, "<s><when>not a date</when></s>"));
    section.Exchange(bag, false);
    EXPECT_EQ(section.when.Format("%Y-%m-%d %H:%M:%S"), "2001-01-01 02:03:04");
}

TEST(ValueForms, SkipDefaultLeavesTheKeyOut)
{
    CxmlDocument document;
    CPropertyNode bag(document, "r");
    long same = 5;
    long other = 6;
    ExchangeLong(same, bag, "a", true, 5, true);
    ExchangeLong(other, bag, "b", true, 5, true);
    wxString text = "x";
    ExchangeString(text, bag, "c", true, "x", true);
    EXPECT_EQ(CPropertyBag::FindChild(bag.GetElement(), "a"), nullptr);
    EXPECT_NE(CPropertyBag::FindChild(bag.GetElement(), "b"), nullptr);
    EXPECT_EQ(CPropertyBag::FindChild(bag.GetElement(), "c"), nullptr);
}

TEST(Idents, StrictlyIncreasingAndRaisedByLoads)
{
    long first = NewIdent();
    long second = NewIdent();
    EXPECT_GT(second, first);
    CxmlDocument document;
    long future = static_cast<long>(std::time(nullptr)) + 100000;
    std::string xml = "<r><id>" + std::to_string(future) + "</id></r>";
    CPropertyNode bag(Parse(document, xml));
    long loaded = 0;
    ExchangeIdent(loaded, bag, "id", false);
    EXPECT_EQ(loaded, future);
    EXPECT_EQ(NewIdent(), future + 1);
    TIdent fresh;
    EXPECT_EQ(fresh.Get(), future + 2);
}

TEST(Flags, Operations)
{
    CFlags flags(0);
    EXPECT_TRUE(flags.Set(0x5));
    EXPECT_FALSE(flags.Set(0x1));
    EXPECT_TRUE(flags.Test(0x4, 0x6));
    EXPECT_TRUE(flags.TestAll(0x5));
    EXPECT_FALSE(flags.TestAll(0x7));
    EXPECT_TRUE(flags.Modify(0x2, 0x2)) << "a bit in both masks ends set";
    EXPECT_EQ(flags.Get(), 0x7u);
    EXPECT_TRUE(flags.Change(false, 0x1, 0x8));
    EXPECT_EQ(flags.Get(), 0xEu);
    flags.SetLowBits(31);
    EXPECT_EQ(flags.Get(), 0x7fffffffu);
    flags.SetLowBits(32);
    EXPECT_EQ(flags.Get(), 0u);
    EXPECT_TRUE(flags.SetBit(40, true));
    EXPECT_EQ(flags.Get(), uint64_t{1} << 40);
}

}  // namespace
