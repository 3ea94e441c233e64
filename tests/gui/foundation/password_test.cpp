// Stored passwords: the encrypted form, the settings key, and plain passwords written by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

std::string RunShell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 1024> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    ::pclose(pipe);
    return out;
}

std::string HexOf(const std::string& bytes)
{
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

class Passwords : public SettingsTest {};

TEST_F(Passwords, SavedPasswordDecryptsWithTheCommandLineAndTheSettingsKey)
{
    EXPECT_EQ(GetPasswordKey(), "zebra_kite_lamp_orbit_velvet_mug") << "the default key";
    TestRoot root;
    root.section.password = wxString::FromUTF8("pässword-of-twenty-chars");
    std::string path = dir.File("Config.xml");
    root.ExchangeFile(path, "root", true);

    std::string text = ReadText(path);
    size_t begin = text.find("<password>") + 10;
    size_t end = text.find("</password>");
    ASSERT_LT(begin, end);
    std::string stored = text.substr(begin, end - begin);
    EXPECT_EQ(stored.back(), '\n') << "the encoder's final line break";
    std::string b64 = dir.File("stored.b64");
    WriteText(b64, stored);
    std::string plain = RunShell("openssl enc -d -aes-256-cbc -nopad -base64 -K " + HexOf(GetPasswordKey()) +
                                 " -iv 00000000000000000000000000000000 -in " + b64);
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

TEST_F(Passwords, DigestHexTakesTheFirstFiftyBytes)
{
    EXPECT_EQ(DigestHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    std::string fifty(50, 'x');
    EXPECT_EQ(DigestHex(wxString(fifty + "tail")), DigestHex(wxString(fifty)));
}

}  // namespace
