// Account templates: Provider.xml, downloaded provider directories, the name filter, and sections
// loaded from a received document.
#include <gtest/gtest.h>

#include "foundation/accounts_info.h"
#include "foundation/options.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

// Each test gets a fresh place for Provider.xml, writes a file or a received document, passes it
// through the settings classes and checks the getters afterwards.
class AccountTemplates : public SettingsTest {
protected:
    std::string path() const { return dir.File("Provider.xml"); }
};

// Every row loads into a newly constructed template, so a field the file does not supply shows its
// default: kTechAny and an empty host.
TEST_F(AccountTemplates, ProviderFileHoldsOneTemplateUnderAccount)
{
    // The "root accounts" row holds tech 1 and a host, yet expects the defaults: a template is
    // read only when "account" is itself the root element.
    struct Row {
        const char* name;
        const char* file;  // null: no file
        long tech;
        const char* host;
    } rows[] = {
        {"no file", nullptr, kTechAny, ""},
        {"root accounts", "<accounts><account><tech>1</tech><host>h</host></account></accounts>", kTechAny, ""},
        {"no tech", "<account><host>sip.example</host></account>", kTechAny, "sip.example"},
        {"IAX2", "<account><tech>1</tech><host>iax.example</host></account>", kTechIax, "iax.example"},
    };
    for (const Row& row : rows) {
        // The row before may have left a file, and a row without one must find none.
        std::filesystem::remove(path());
        if (row.file)
            WriteText(path(), row.file);
        CAccountInfo info;
        info.ExchangeFile(path(), CAccountInfo::kRootName, false);
        EXPECT_EQ(info.GetTech(), row.tech) << row.name;
        EXPECT_EQ(ToUtf8(info.GetHost()), row.host) << row.name;
        EXPECT_EQ(info.GetName(), "") << row.name;
    }
}

// The third argument of ExchangeFile gives the direction: true saves, false loads. One object
// writes the file and a second reads it, so no value can survive in memory alone.
TEST_F(AccountTemplates, EveryKeyReadsBackAndThePasswordIsStoredEncrypted)
{
    CAccountInfo info;
    info.tech = kTechSip;
    info.name = "MySIP Provider";
    info.host = "sip.example";
    info.useOutboundProxy = true;
    info.context = "example";
    info.username = "ann";
    info.password = "preset";
    info.authenticationUsername = "ann-auth";
    info.testPhone = "*43";
    info.ExchangeFile(path(), CAccountInfo::kRootName, true, true);
    // The name and the other keys may be readable in the file, but the password's text must not
    // occur anywhere in it.
    EXPECT_EQ(ReadFile(path()).find("preset"), std::string::npos);
    CAccountInfo back;
    // The flag is cleared first so that the later IsChanged can only come from the load.
    back.SetChanged(false);
    back.ExchangeFile(path(), CAccountInfo::kRootName, false);
    EXPECT_TRUE(back.IsChanged());
    EXPECT_EQ(back.GetTech(), kTechSip);
    EXPECT_EQ(back.GetName(), "MySIP Provider");
    EXPECT_TRUE(back.GetUseOutboundProxy());
    EXPECT_EQ(back.GetContext(), "example");
    EXPECT_EQ(back.GetUsername(), "ann");
    EXPECT_EQ(back.GetPassword(), "preset");
    EXPECT_EQ(back.GetAuthenticationUsername(), "ann-auth");
    EXPECT_EQ(back.GetTestPhone(), "*43");
}

// Only the name is lower-cased, not the filter. "SIP" therefore fails on "MySIP Provider" while
// "sip" matches, and a caller has to pass lower-case text. An empty filter matches.
TEST_F(AccountTemplates, FilterMatchesTheLowerCasedName)
{
    CAccountInfo info;
    info.name = "MySIP Provider";
    struct Row {
        const char* filter;
        bool matches;
    } rows[] = {{"", true}, {"sip", true}, {"mysip provider", true}, {"SIP", false}, {"iax", false}};
    for (const Row& row : rows)
        EXPECT_EQ(info.MatchesFilter(row.filter), row.matches) << row.filter;
}

TEST_F(AccountTemplates, ADirectoryOfAThousandTemplatesLoadsWhole)
{
    std::string text = "<accounts>";
    // The tech alternates between 0 and 1, so the last entry, 999, has 999 % 2 = 1, which is
    // kTechIax.
    for (int i = 0; i < 1000; ++i)
        text += "<account><name>Provider " + std::to_string(i) + "</name><tech>" + std::to_string(i % 2) +
                "</tech></account>";
    text += "</accounts>";
    CxmlDocument document;
    ASSERT_TRUE(document.LoadBytes(text.data(), text.size()));
    CAccountsInfo list;
    list.LoadDirectory(document);
    // The assertion ends the test on a short list, before Item(999) is dereferenced.
    ASSERT_EQ(list.GetCount(), 1000u);
    EXPECT_EQ(list.Item(999)->GetName(), "Provider 999");
    EXPECT_EQ(list.Item(999)->GetTech(), kTechIax);

    // The same list is used again while it still holds 1000 entries; a count of 0 then proves that
    // LoadDirectory clears before it looks at the root.
    CxmlDocument other;
    std::string wrong = "<account><name>x</name></account>";
    ASSERT_TRUE(other.LoadBytes(wrong.data(), wrong.size()));
    list.LoadDirectory(other);
    EXPECT_EQ(list.GetCount(), 0u) << "another root empties the list and loads nothing";
}

// Loading a section from a received document marks it transient. From then on ExchangeFile passes
// over it in both directions, so received values neither reach the user's file nor are replaced by
// it.
TEST_F(AccountTemplates, ALoadedSectionIsSkippedByLaterSavesAndLoads)
{
    std::string config = dir.File("Config.xml");
    WriteText(config, "<options><general><skin>Mine.kss</skin></general></options>");
    COptions options;
    options.ExchangeFile(config, COptions::kRootName, false);

    std::string received = "<options><general><skin>Provisioned.kss</skin><scale>1500</scale></general></options>";
    CxmlDocument document;
    ASSERT_TRUE(document.LoadBytes(received.data(), received.size()));
    // The file load above may have set the flag, so it is cleared to show what LoadSection does by
    // itself.
    options.general.SetChanged(false);
    CPersistent::LoadSection(options.general, CPropertyBag::FindChild(document.GetRoot(), "general"));
    EXPECT_EQ(options.general.skin.Get(), "Provisioned.kss");
    EXPECT_EQ(options.general.scale.Get(), 1500);
    EXPECT_TRUE(options.general.IsChanged());
    EXPECT_TRUE(options.general.IsTransient());

    options.ExchangeFile(config, COptions::kRootName, true);
    std::string file = ReadFile(config);
    EXPECT_NE(file.find("<skin>Mine.kss</skin>"), std::string::npos) << "the file keeps what it had";
    EXPECT_EQ(file.find("Provisioned"), std::string::npos) << file;
    options.ExchangeFile(config, COptions::kRootName, false);
    EXPECT_EQ(options.general.skin.Get(), "Provisioned.kss") << "a reload leaves the section alone";

    // With the old file gone there is no earlier "general" element to keep, so any such element
    // would have come from the section.
    std::filesystem::remove(config);
    options.ExchangeFile(config, COptions::kRootName, true);
    EXPECT_EQ(ReadFile(config).find("<general"), std::string::npos) << "nor is it written into a new file";
}

}  // namespace
