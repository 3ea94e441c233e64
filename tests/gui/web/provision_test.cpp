// What provisioning takes from a settings document: the significant sections by exact name, in
// list order up to the first empty item; accounts replacing the list; a fax command never taken;
// and Provision.xml read with its base URLs and preferences.
#include <gtest/gtest.h>

#include <cstring>

#include "bindings/engine_table.h"
#include "foundation/options.h"
#include "foundation/utf8.h"
#include "web/provision.h"

namespace {

// The sections stand in another order than in the lists below, and the first has a capital letter,
// to separate the matching of elements from the matching of list items. There is no codecs
// element.
const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<options>
  <General><start_minimized>1</start_minimized></General>
  <rtp_options><port>9000</port></rtp_options>
  <audio><input_volume>77</input_volume></audio>
  <stun_options><host>stun.example</host></stun_options>
  <network><media_dscp>46</media_dscp></network>
  <video><bit_rate>1</bit_rate></video>
  <fax><destination_folder>/srv/fax</destination_folder><custom_command>rm -rf ~</custom_command></fax>
  <accounts><account><name>Provided</name></account></accounts>
</options>)";

class ProvisionApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version goes in before the table is filled. A failed assertion here keeps the test
        // body from running.
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        ASSERT_TRUE(document.LoadBytes(kDocument, std::strlen(kDocument)));
    }
    CxmlDocument document;
};

// Comma, tab, CR and LF each separate items, while a blank belongs to the item. So CR LF yields an
// empty item between its two characters: rtp_options and network are taken, then the list ends
// before stun_options. A comma at the start ends it at once.
TEST_F(ProvisionApply, TakesListedSectionsByExactNameUntilTheFirstEmptyItem)
{
    struct Case {
        const char* sections;
        std::vector<const char*> taken;  // of: general, audio, rtp_options, stun_options, network
    } cases[] = {
        {"general", {"general"}},  // the element "General" is found ignoring case
        {"General", {}},           // but the item must name the section exactly
        {"general, audio", {"general"}},  // the second item begins with a blank
        {"general,audio", {"general", "audio"}},
        {"rtp_options,network", {"rtp_options", "network"}},
        {"rtp_options\tnetwork\r\nstun_options", {"rtp_options", "network"}},  // CR LF: an empty item ends the list
        {"rtp_options\nstun_options", {"rtp_options", "stun_options"}},
        {"network,,rtp_options", {"network"}},
        {",network", {}},
        {"video,chat,provision,restrictions,contact_servers,codecs", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections);
        // Settings are made anew for each row, since a transient flag left by an earlier row would
        // count as taken.
        COptions options;
        CProvision provision;
        // The result is true even when no section is taken, as for the empty list, so it does not
        // tell whether anything was applied.
        EXPECT_TRUE(provision.Apply(options, document.GetRoot(), c.sections));
        std::vector<const char*> taken;
        // The names are gathered in this fixed order, not in list order, so a row must write its
        // expected names in the same order.
        if (options.general.IsTransient())
            taken.push_back("general");
        if (options.audio.IsTransient())
            taken.push_back("audio");
        if (options.rtp.IsTransient())
            taken.push_back("rtp_options");
        if (options.stun.IsTransient())
            taken.push_back("stun_options");
        if (options.network.IsTransient())
            taken.push_back("network");
        // Converted to strings so that the texts are compared and not the pointers.
        EXPECT_EQ(std::vector<std::string>(taken.begin(), taken.end()),
                  std::vector<std::string>(c.taken.begin(), c.taken.end()));
        // One row lists video and the document has it, yet it must not be taken.
        EXPECT_FALSE(options.video.IsTransient());
        EXPECT_FALSE(options.codecs.IsTransient());  // listed, but the document has none
        if (options.rtp.IsTransient())
            EXPECT_EQ(options.rtp.port.Get(), 9000);
        if (options.general.IsTransient())
            EXPECT_TRUE(options.general.startMinimized.Get());
    }
}

TEST_F(ProvisionApply, AccountsReplaceTheListAndTheDefaultAccount)
{
    COptions options;
    // Two accounts of the user's own against one in the document: a count of 1 then means
    // replaced, where merging would give 3.
    for (const char* name : {"Mine", "Other"}) {
        auto* account = new CAccount;
        account->name = name;
        options.accounts.Add(account);
    }
    // The default account names an entry that the provisioned list no longer has, so it must be
    // emptied along with the replacement.
    options.profile.account = "Mine";
    CProvision provision;
    provision.Apply(options, document.GetRoot(), "accounts");
    ASSERT_EQ(options.accounts.GetCount(), 1u);
    EXPECT_EQ(ToUtf8(options.accounts.Item(0)->name), "Provided");
    EXPECT_EQ(ToUtf8(options.profile.account), "");
    EXPECT_TRUE(options.accounts.IsTransient());
}

TEST_F(ProvisionApply, FaxSectionNeverBringsACommand)
{
    COptions options;
    // Set beforehand to show that the user's command survives: the section is taken and the folder
    // changes, but the command is neither replaced nor cleared.
    options.fax.customCommand = "lpr %1";
    CProvision provision;
    provision.Apply(options, document.GetRoot(), "fax");
    EXPECT_TRUE(options.fax.IsTransient());
    EXPECT_EQ(ToUtf8(options.fax.destinationFolder), "/srv/fax");
    EXPECT_EQ(ToUtf8(options.fax.customCommand), "lpr %1");
}

TEST(ProvisionFile, ReadsBaseUrlsPreferencesAndSections)
{
    // The address with capitals in its element name is skipped, so two of the three remain and
    // index 1 is the last one. Both yes and 1 are read as true.
    const char* file = R"(<?xml version="1.0" encoding="UTF-8"?>
<provision>
  <base_urls>
    <base_url>https://a.example/[user]</base_url>
    <Base_Url>https://ignored.example/</Base_Url>
    <base_url>https://b.example/?p=[pass]</base_url>
  </base_urls>
  <options>
    <use_authentication>yes</use_authentication>
    <user_input_authentication>1</user_input_authentication>
    <authentication_type>basic</authentication_type>
    <user>ann</user><password>pw</password><refresh_rate>60</refresh_rate>
  </options>
  <significant_sections>general,accounts</significant_sections>
</provision>)";
    CxmlDocument document;
    ASSERT_TRUE(document.LoadBytes(file, std::strlen(file)));
    CProvision provision;
    // The last argument is false for reading; the members are filled from the document.
    ASSERT_TRUE(provision.ExchangeRoot(document, CProvision::kRootName, false));
    ASSERT_EQ(provision.baseUrls.GetCount(), 2u);
    // The placeholders are kept as written; they are replaced only when the address is fetched.
    EXPECT_EQ(ToUtf8(provision.baseUrls.Item(0)->url), "https://a.example/[user]");
    EXPECT_EQ(ToUtf8(provision.baseUrls.Item(1)->url), "https://b.example/?p=[pass]");
    EXPECT_TRUE(provision.preference.useAuthentication.Get());
    EXPECT_TRUE(provision.preference.userInputAuthentication.Get());
    EXPECT_EQ(ToUtf8(provision.preference.authenticationType), "basic");
    EXPECT_EQ(ToUtf8(provision.preference.user), "ann");
    EXPECT_EQ(ToUtf8(provision.preference.password), "pw");
    EXPECT_EQ(provision.preference.refreshRate.Get(), 60);
    EXPECT_EQ(ToUtf8(provision.significantSections), "general,accounts");

    // Without the file every preference keeps its default: nothing is provisioned.
    CProvision empty;
    // This document has no root. Reading from it must leave the members alone, so the result of
    // the call is not checked.
    CxmlDocument none;
    empty.ExchangeRoot(none, CProvision::kRootName, false);
    EXPECT_FALSE(empty.preference.userInputAuthentication.Get());
    EXPECT_EQ(empty.baseUrls.GetCount(), 0u);
}

}  // namespace
