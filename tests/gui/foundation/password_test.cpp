// Stored passwords: the encrypted form, the settings key, and plain passwords written by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "foundation/folders.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "hex_text.h"
#include "run_shell.h"
#include "settings_fixture.h"

namespace {

class Passwords : public SettingsTest {
protected:
    // The stored text of the password key in a saved file.
    static std::string StoredPassword(const std::string& path)
    {
        std::string text = ReadFile(path);
        size_t begin = text.find("<password>") + 10;
        size_t end = text.find("</password>");
        return begin < end && end != std::string::npos ? text.substr(begin, end - begin) : std::string();
    }
    // What the command line makes of a stored text with `key`.
    std::string DecryptWithCommandLine(const std::string& stored, const std::string& key)
    {
        std::string b64 = dir.File("stored.b64");
        WriteText(b64, stored);
        return RunShell("openssl enc -d -aes-256-cbc -nopad -base64 -K " + Hex(key) +
                        " -iv 00000000000000000000000000000000 -in " + b64);
    }
};

TEST_F(Passwords, SavedPasswordDecryptsWithTheCommandLineAndTheSettingsKey)
{
    EXPECT_EQ(GetPasswordKey(), "zebra_kite_lamp_orbit_velvet_mug") << "the default key";
    TestRoot root;
    root.section.password = wxString::FromUTF8("pässword-of-twenty-chars");
    std::string path = dir.File("Config.xml");
    root.ExchangeFile(path, "root", true);

    std::string stored = StoredPassword(path);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), '\n') << "the encoder's final line break";
    std::string plain = DecryptWithCommandLine(stored, GetPasswordKey());
    std::string expected = ToUtf8(root.section.password);
    ASSERT_EQ(plain.size(), 32u) << "25 bytes padded with zeros to two blocks";
    EXPECT_EQ(plain.substr(0, expected.size()), expected);
    EXPECT_EQ(plain.substr(expected.size()), std::string(32 - expected.size(), '\0'));
}

TEST_F(Passwords, PlainAndUndecryptablePasswordsLoadAsWritten)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* loaded;
    } cases[] = {
        {"plain text", "hunter2", "hunter2"},
        {"base64 without the final line break", "QUJDREVGR0hJSktMTU5PUA==", "QUJDREVGR0hJSktMTU5PUA=="},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("hand.xml");
        WriteText(path, std::string("<root><section><password>") + c.stored + "</password></section></root>");
        TestRoot root;
        root.ExchangeFile(path, "root", false);
        EXPECT_EQ(ToUtf8(root.section.password), c.loaded) << c.name;
    }
    EXPECT_EQ(DecryptPassword("plain"), "plain");
}

TEST_F(Passwords, AnotherSettingsKeyReadsOnlyItsOwnFiles)
{
    wxString stored = EncryptPassword("secret");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(DecryptPassword(stored), "secret");
    EXPECT_FALSE(SetPasswordKey("short"));
    ASSERT_TRUE(SetPasswordKey("0123456789abcdef0123456789abcdef"));
    EXPECT_NE(DecryptPassword(stored), "secret");
    wxString other = EncryptPassword("secret");
    EXPECT_NE(other, stored);
    EXPECT_EQ(DecryptPassword(other), "secret");
    ASSERT_TRUE(SetPasswordKey("zebra_kite_lamp_orbit_velvet_mug"));
    EXPECT_EQ(EncryptPassword(""), "");
}

TEST_F(Passwords, SettingsKeyIsASettingWhoseDefaultIsTheBuiltInKey)
{
    LoadPasswordKeySetting();
    EXPECT_EQ(GetDefaultPasswordKey(), "zebra_kite_lamp_orbit_velvet_mug");
    EXPECT_EQ(GetPasswordKey(), GetDefaultPasswordKey()) << "no key file: the default";

    const std::string keyFile = ToUtf8(GetUserDataFile(kPasswordKeyFileName));
    const std::string own = "0123456789abcdef0123456789ABCDEF";
    WriteText(keyFile, own + "\r\n");
    LoadPasswordKeySetting();
    EXPECT_EQ(GetPasswordKey(), own);
    TestRoot root;
    root.section.password = "secret";
    std::string path = dir.File("Config.xml");
    root.ExchangeFile(path, "root", true);
    std::string stored = StoredPassword(path);
    EXPECT_EQ(DecryptWithCommandLine(stored, own), std::string("secret") + std::string(10, '\0'));
    TestRoot read;
    read.ExchangeFile(path, "root", false);
    EXPECT_EQ(read.section.password.Get(), "secret");

    lines.clear();
    WriteText(keyFile, "short-secret\n");
    LoadPasswordKeySetting();
    EXPECT_EQ(GetPasswordKey(), GetDefaultPasswordKey()) << "a key of the wrong length is not used";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), "0 ");
    EXPECT_EQ(lines[0].find("short-secret"), std::string::npos) << "the log never shows the key";

    std::filesystem::remove(keyFile);
    LoadPasswordKeySetting();
    EXPECT_EQ(GetPasswordKey(), GetDefaultPasswordKey());
}

TEST_F(Passwords, DigestHexTakesTheFirstFiftyBytes)
{
    EXPECT_EQ(DigestHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    std::string fifty(50, 'x');
    EXPECT_EQ(DigestHex(wxString(fifty + "tail")), DigestHex(wxString(fifty)));
}

}  // namespace
