// Privacy rules: look-ups ignoring case, rules made on demand, duplicates in a file, Privacy.xml.
#include <gtest/gtest.h>

#include "contact_host_double.h"
#include "foundation/contacts.h"
#include "foundation/privacy_rules.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

class Privacy : public SettingsTest {
protected:
    std::string path() const { return dir.File("Privacy.xml"); }
    RecordingContactHost host;
};

std::vector<std::string> Rules(const CPrivacyRules& rules)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < rules.GetCount(); ++i) {
        const CPrivacyRule* rule = rules.Item(i);
        out.push_back(ToUtf8(rule->GetPhone()) + (rule->GetBlocked() ? " blocked" : "") +
                      (rule->GetInvisible() ? " invisible" : ""));
    }
    return out;
}

TEST_F(Privacy, LookUpsIgnoreCaseAndTheFirstDuplicateDecides)
{
    WriteText(path(), "<privacy><privacy_rule><phone>SIP:Bob@X</phone><blocked>1</blocked>"
                      "<invisible>0</invisible></privacy_rule>"
                      "<privacy_rule><phone>sip:bob@x</phone><blocked>0</blocked><invisible>1</invisible>"
                      "</privacy_rule>"
                      "<Privacy_rule><phone>carol</phone><blocked>1</blocked></Privacy_rule></privacy>");
    CPrivacyRules rules;
    rules.ExchangeFile(path(), CPrivacyRules::kRootName, false);
    ASSERT_EQ(rules.GetCount(), 2u) << "list items match their name exactly";
    struct Row {
        const char* phone;
        bool has;
        bool blocked;
        bool invisible;
    } rows[] = {
        {"sip:bob@x", true, true, false},
        {"SIP:BOB@X", true, true, false},
        {"sip:bob@y", false, false, false},
        {"carol", false, false, false},
        {"", false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rules.HasRule(row.phone), row.has) << row.phone;
        EXPECT_EQ(rules.IsBlocked(row.phone), row.blocked) << row.phone;
        EXPECT_EQ(rules.IsInvisible(row.phone), row.invisible) << row.phone;
    }
    EXPECT_EQ(rules.GetCount(), 2u) << "questions make no rules";
    EXPECT_EQ(rules.FindRule("Sip:Bob@x", false), rules.Item(0));
    EXPECT_EQ(rules.FindRule("nobody", false), nullptr);
}

TEST_F(Privacy, RulesAreMadeOnDemandKeepingTheirCase)
{
    CPrivacyRules rules;
    rules.SetInvisible("Sip:Ann@X", true);
    rules.SetRule("BOB", true, true);
    rules.SetRule("bob", false, true);
    rules.SetInvisible("ann", false);
    CPrivacyRule* made = rules.FindRule("Carol", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(rules.FindRule("CAROL", true), made);
    EXPECT_EQ(Rules(rules), (std::vector<std::string>{"Sip:Ann@X invisible", "BOB invisible", "ann", "Carol"}));
}

TEST_F(Privacy, EveryContactGetsARuleOnce)
{
    CPrivacyRules rules;
    rules.SetRule("Sip:Bob@X", true, false);
    CContacts contacts;
    for (const char* phone : {"sip:bob@x", "555", "555", "Sip:Ann@X", "sip:ann@x"}) {
        auto* contact = new CContact;
        contact->phone = phone;
        contacts.Add(contact);
    }
    rules.AddMissingRules(contacts);
    EXPECT_EQ(Rules(rules), (std::vector<std::string>{"Sip:Bob@X blocked", "555", "Sip:Ann@X"}));
}

TEST_F(Privacy, SavedFileReadsBackInOrder)
{
    CPrivacyRules rules;
    rules.SetRule("b", true, false);
    rules.SetRule("a", false, true);
    rules.ExchangeFile(path(), CPrivacyRules::kRootName, true, true);
    EXPECT_NE(ReadFile(path()).find("<privacy>\n <privacy_rule>\n  <phone>b</phone>\n  <blocked>1</blocked>\n"
                                    "  <invisible>0</invisible>\n </privacy_rule>"),
              std::string::npos)
        << ReadFile(path());
    CPrivacyRules back;
    back.ExchangeFile(path(), CPrivacyRules::kRootName, false);
    EXPECT_EQ(Rules(back), (std::vector<std::string>{"b blocked", "a invisible"}));
}

}  // namespace
