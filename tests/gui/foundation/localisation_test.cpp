// Language files from the skin, key look-ups, tag expansion and the load errors.
#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <map>
#include <memory>
#include <string>

#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"

namespace {

// Skin files served from memory by name.
std::map<std::string, std::string> g_files;

// Looks a name up by its exact UTF-8 spelling. A null stream plays the part of a missing file,
// which LoadErrors needs to tell "File not found." from the errors of a file that opens but is
// rejected.
std::unique_ptr<wxInputStream> Open(const wxString& name)
{
    auto found = g_files.find(ToUtf8(name));
    if (found == g_files.end())
        return nullptr;
    // wxMemoryInputStream reads the buffer it is given without copying it. The stream therefore
    // carries its own copy of the text, which stays valid when a test changes or erases the entry
    // in g_files.
    auto* copy = new std::string(found->second);
    struct Owned : wxMemoryInputStream {
        Owned(std::string* data) : wxMemoryInputStream(data->data(), data->size()), bytes(data) {}
        ~Owned() override { delete bytes; }
        std::string* bytes;
    };
    return std::make_unique<Owned>(copy);
}

// Each entry serves one look-up rule. For example, "both" stands in Texts and in dialogs to show
// which section wins, and "self" holds only {loop}, whose value the test sets.
const char* kEnglish = R"(<?xml version="1.0" encoding="UTF-8"?>
<literals used_language="english" used_lang="en">
  <Texts>
    <error_network>Network {ERROR_CODE} down</error_network>
    <both>from texts</both>
    <padded>   first\nsecond   </padded>
    <bold>[b]{program}[/b]</bold>
    <html_tag>{with_markup}</html_tag>
    <open>start {never closed</open>
    <self>{loop}</self>
    <cause_code_486>Busy here</cause_code_486>
    <empty/>
    <chat_message_incoming>{chat_time} {chat_message}</chat_message_incoming>
    <chat_message_error>failed: {chat_cause}</chat_message_error>
  </Texts>
  <dialogs><both>from dialogs</both></dialogs>
  <tooltips><Button.Ok>Confirm</Button.Ok></tooltips>
  <tips><a>first tip {program}</a><b>second tip</b></tips>
</literals>)";

// Every test starts with only the English file and a fresh load of it. Tags are not reset here, so
// a value set with SetTag can outlast its test.
class Localisation : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_files.clear();
        g_files["language.strings.english.xml"] = kEnglish;
        SetSkinFileOpener(Open);
        ASSERT_TRUE(LoadLanguage("english")) << ToUtf8(GetLanguageError());
    }
    void TearDown() override { SetSkinFileOpener(nullptr); }
};

TEST_F(Localisation, LookUps)
{
    // The tag is set as {Error_Code}, the file writes {ERROR_CODE}, and the key is asked for in
    // capitals although its element is in small letters. One look-up thus covers both kinds of
    // case folding.
    SetTag("{Error_Code}", "42");
    EXPECT_EQ(GetText("ERROR_NETWORK"), "Network 42 down") << "keys and tag names ignore case";
    EXPECT_EQ(GetText("missing"), "");
    EXPECT_EQ(GetText("empty"), "");
    EXPECT_EQ(GetDialogText("both"), "from dialogs");
    EXPECT_EQ(GetDialogText("error_network"), "Network 42 down") << "falls back to texts";
    EXPECT_EQ(GetTooltip("button.ok"), "Confirm");
    EXPECT_EQ(GetText("padded"), "first\nsecond");
    EXPECT_EQ(GetText("open"), "start") << "an unclosed tag swallows the rest (the blank before it is trimmed)";
    EXPECT_EQ(GetText("never_set_tag_text"), "");
    EXPECT_EQ(GetTagMap().Get("{lang}"), "en");
    EXPECT_EQ(GetTagMap().Get("{language}"), "english");
}

TEST_F(Localisation, BracketsBecomeHtmlOnlyInHtmlLookUpsAndInTagValues)
{
    EXPECT_EQ(GetText("bold"), "[b]Kavrin Quorvel[/b]");
    EXPECT_EQ(GetTextHtml("bold"), "<b>Kavrin Quorvel</b>");
    SetTag("{with_markup}", "[i]x[/i]");
    EXPECT_EQ(GetText("html_tag"), "<i>x</i>") << "tag values always expand in HTML mode";
}

TEST_F(Localisation, MessagesCarryTheirHelpLine)
{
    wxString text = GetMessageText("error_network", true);
    EXPECT_TRUE(text.StartsWith("Network "));
    EXPECT_TRUE(text.EndsWith("/index.php/Msg_english_error_network")) << ToUtf8(text);
    EXPECT_TRUE(text.Contains("down\nhttp"));
    // The number becomes part of the key: 486 finds the element cause_code_486.
    EXPECT_EQ(GetCauseText(486, false), "Busy here");
}

TEST_F(Localisation, SelfReferringTagsStop)
{
    SetTag("{loop}", "a{loop}");
    // Each level of expansion adds one "a" and meets {loop} again, so the length of the result
    // shows how deep the expansion went before it stopped.
    wxString text = GetText("self");
    EXPECT_TRUE(text.StartsWith("aaaa"));
    EXPECT_LT(text.length(), 64u);

    // A value from outside that names itself many times would multiply at
    // every level; the expansion stops after a bounded number of tags.
    SetTag("{loop}", "{LOOP}{loop}{loop}{loop}{loop}{loop}{loop}{loop}{loop}{loop}");
    // With ten references in each value, n full levels would make 10^n tags, so a limit on depth
    // alone would not keep the text small.
    text = GetText("self");
    EXPECT_GT(text.length(), 0u);
    EXPECT_LT(text.length(), 200000u);
    SetTag("{loop}", "");
}

TEST_F(Localisation, Tips)
{
    EXPECT_EQ(GetTipCount(), 2);
    EXPECT_EQ(GetTip(0), "first tip {program}") << "tips are not expanded";
    EXPECT_EQ(GetTip(2), "");
}

TEST_F(Localisation, ChatLines)
{
    // The brackets arrive as character references and must stay so; decoded, "[x]" could be taken
    // for markup.
    EXPECT_EQ(FormatChatMessage("hi &#91;x&#93;", false, "10:00", false, 0), "10:00 hi &#91;x&#93;");
    // Cause 486 is turned into its text and fills {chat_cause} in chat_message_error; the message
    // "hi" itself does not appear.
    EXPECT_EQ(FormatChatMessage("hi", true, "10:00", true, 486), "failed: Busy here");
}

TEST_F(Localisation, LoadErrors)
{
    struct Case {
        const char* name;
        const char* language;
        const char* file;  // null: no such file
        const char* error;
    } cases[] = {
        {"no file", "german", nullptr, "File not found."},
        {"not XML", "german", "<literals used_language=\"german\">", "Invalid XML file."},
        {"other root", "german", "<strings used_language=\"german\"/>", "Invalid root XML node."},
        {"case of the language", "german", "<literals used_language=\"German\"/>", "Language mismatch in XML."},
    };
    // All rows ask for "german", so each one replaces or erases the file that the row before it
    // left in g_files.
    for (const Case& c : cases) {
        if (c.file)
            g_files["language.strings." + std::string(c.language) + ".xml"] = c.file;
        else
            g_files.erase("language.strings." + std::string(c.language) + ".xml");
        EXPECT_FALSE(LoadLanguage(c.language)) << c.name;
        EXPECT_EQ(GetLanguageError(), c.error) << c.name;
    }
    EXPECT_EQ(GetText("error_network"), "") << "a rejected file leaves no language";
    // The rejected files have dropped the English texts loaded in SetUp, so they must be loaded
    // again before the missing-file case can show that they are kept.
    ASSERT_TRUE(LoadLanguage("english"));
    g_files.erase("language.strings.english.xml");
    EXPECT_FALSE(LoadLanguage("english"));
    EXPECT_FALSE(GetText("both").empty()) << "a missing file keeps the language loaded";
}

TEST(UnescapeLiteralTest, Table)
{
    // The outer blanks go, but the line break written as escapes at the end stays. Trimming must
    // come before the escapes are decoded, or the break would be trimmed too.
    EXPECT_EQ(UnescapeLiteral("  a\\tb\\r\\n  "), "a\tb\r\n");
    EXPECT_EQ(UnescapeLiteral("no escapes"), "no escapes");
}

}  // namespace
