// Base64, URL encoding, e-mail checks, chat emoticons and the name helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

TEST(Base64, EncodeTable)
{
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"hello world", "aGVsbG8gd29ybGQ="},
                 {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(Base64Encode(c.in.data(), c.in.size())), c.out) << c.in;
}

TEST(Base64, DecodeSizesAndBytes)
{
    EXPECT_EQ(Base64Decode("YQ==", nullptr, 0), 3u);
    unsigned char three[3] = {9, 9, 9};
    EXPECT_EQ(Base64Decode("YQ==", three, 3), 3u);
    EXPECT_EQ(three[0], 'a');
    EXPECT_EQ(three[1], 0);
    EXPECT_EQ(three[2], 0);
    EXPECT_EQ(Base64Decode(" YW\nJj\tYWJj", nullptr, 0), 6u) << "white space skipped";
    unsigned char buffer[6];
    ASSERT_EQ(Base64Decode("YW*-", buffer, 6), 3u);
    unsigned char expected[3];
    Base64Decode("YW+/", expected, 3);
    EXPECT_EQ(std::memcmp(buffer, expected, 3), 0) << "* and - stand for + and /";
    EXPECT_EQ(Base64Decode("YWJjYWJj", buffer, 2), 2u) << "never past the buffer";
}

TEST(UrlCoding, EncodeTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" ", "%20"},
        {"azAZ09,-./_", "azAZ09,-./_"},
        {"a&b=c?d", "a%26b%3Dc%3Fd"},
        {"\xc3\xa9", "%C3%A9"},
        {"~", "%7E"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(UrlEncode(FromUtf8(c.in))), c.out) << c.in;
}

TEST(UrlCoding, DecodeTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a%20b", "a b"}, {"%41%62", "Ab"}, {"%C3%A9t%C3%A9", "\xc3\xa9t\xc3\xa9"}, {"tail%4", "tail"},
        {"tail%", "tail"}, {"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(UrlDecode(FromUtf8(c.in))), c.out) << c.in;
    for (const char* text : {"x y", "\xc3\xa9t\xc3\xa9 & ?", "100%"})
        EXPECT_EQ(ToUtf8(UrlDecode(UrlEncode(FromUtf8(text)))), text);
}

TEST(Email, ValidityTable)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"user@example.com", true},
        {"first.last@mail.example.org", true},
        {"\"quoted\\\\ user\"@example.com", true},
        {"\"quoted user\"@example.com", false},
        {"user@localhost", false},
        {"user@example..com", false},
        {"us er@example.com", false},
        {"user@", false},
        {"@example.com", false},
        {"user.@example.com", false},
        {"user@.example.com", false},
        {"user", false},
        {"", false},
        {"a<b@example.com", false},
        {"\"unterminated@example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEmail(FromUtf8(c.text)), c.valid) << c.text;
}

TEST(Chat, EmoticonsAtTheStartOfWords)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {":-)", "<img src='skin:Emoticon.Smile.png'>"},
        {":))", "<img src='skin:Emoticon.Smile.png'>)"},
        {"abc:)", "abc:)"},
        {"hi   there :(", "hi there <img src='skin:Emoticon.Sad.png'>"},
        {"&gt;:-O", "<img src='skin:Emoticon.Angry.png'>"},
        {"(zzz)", "<img src='skin:Emoticon.Sleep.png'>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(InsertEmoticons(FromUtf8(c.in))), c.out) << c.in;
    EXPECT_EQ(ToUtf8(EscapeChatText("<[{x}]>")), "&lt;&#91;&#123;x&#125;&#93;&gt;");
}

TEST(Names, Helpers)
{
    EXPECT_EQ(JoinNameParts("", "B", "C"), "B C");
    EXPECT_EQ(JoinNameParts("", "", ""), "");
    EXPECT_EQ(FormatNameWithPhone("Ann", "123"), "Ann (123)");
    EXPECT_EQ(FormatNameWithPhone("Ann", ""), "Ann");
    EXPECT_EQ(RemoveChars("(012) 345-67", "()- "), "01234567");
    EXPECT_EQ(CompareNoCase(L"Skin.XML", L"skin.xml"), 0);
    EXPECT_LT(CompareNoCase(L"a", L"B"), 0);
    for (int i = 0; i < 100; ++i) {
        int port = RandomRange(32000, 65000);
        EXPECT_GE(port, 32000);
        EXPECT_LE(port, 65000);
    }
    EXPECT_GE(SecondsSince(std::time(nullptr) - 5), 5);
}

}  // namespace
