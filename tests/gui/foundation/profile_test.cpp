// The profile section: the person keys, the status and sign-in choices, and the password kept only on request.
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

class Profile : public SettingsTest {
protected:
    std::string path() const { return dir.File("Config.xml"); }
};

std::vector<std::string> KeysOf(const std::string& path, const char* section)
{
    CxmlDocument document;
    EXPECT_TRUE(document.Load(FromUtf8(path)));
    std::vector<std::string> names;
    wxXmlNode* element = CPropertyBag::FindChild(document.GetRoot(), section);
    for (wxXmlNode* node = element ? element->GetChildren() : nullptr; node; node = node->GetNext())
        names.push_back(ToUtf8(node->GetName()));
    return names;
}

TEST_F(Profile, AMissingSectionGivesTheLoadDefaults)
{
    CProfile constructed;
    EXPECT_EQ(constructed.GetState(), kStateOffline);
    EXPECT_FALSE(constructed.autoLogin.Get());
    EXPECT_FALSE(constructed.savePassword.Get());

    WriteText(path(), "<options><general/></options>");
    COptions options;
    options.ExchangeFile(path(), COptions::kRootName, false);
    const CProfile& profile = options.profile;
    EXPECT_EQ(profile.GetState(), kStateOnline);
    EXPECT_TRUE(profile.autoLogin.Get());
    EXPECT_TRUE(profile.savePassword.Get());
    EXPECT_FALSE(profile.dontSignup.Get());
    EXPECT_EQ(profile.GetPassword(), "");
    EXPECT_TRUE(profile.IsChanged());
}

TEST_F(Profile, PersonKeysComeFirstAndThePasswordOnlyWhenSaved)
{
    COptions options;
    CProfile& profile = options.profile;
    profile.phone = "ann";
    profile.password = "secret";
    profile.newPassword = "next";
    profile.savePassword = true;
    profile.SetPresence(kStateBusy);
    options.ExchangeFile(path(), COptions::kRootName, true);
    std::vector<std::string> keys = KeysOf(path(), "profile");
    std::vector<std::string> tail(keys.end() - 6, keys.end());
    EXPECT_EQ(keys.front(), "ident");
    EXPECT_EQ(tail, (std::vector<std::string>{"state", "auto_login", "save_password", "dont_signup", "new_password",
                                              "password"}));
    std::string file = ReadFile(path());
    EXPECT_EQ(file.find("secret"), std::string::npos) << "stored encrypted";
    EXPECT_NE(file.find("<state>4</state>"), std::string::npos);

    COptions back;
    back.ExchangeFile(path(), COptions::kRootName, false);
    EXPECT_EQ(back.profile.GetPassword(), "secret");
    EXPECT_EQ(back.profile.newPassword.Get(), "next");
    EXPECT_EQ(back.profile.GetState(), kStateBusy);
    EXPECT_EQ(back.profile.GetPhone(), "ann");

    profile.savePassword = false;
    options.ExchangeFile(path(), COptions::kRootName, true);
    keys = KeysOf(path(), "profile");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "password"), 0) << "save_password 0: no password";
    back.ExchangeFile(path(), COptions::kRootName, false);
    EXPECT_EQ(back.profile.GetPassword(), "secret") << "a load without it leaves the password in memory";
    EXPECT_FALSE(back.profile.savePassword.Get());
}

}  // namespace
