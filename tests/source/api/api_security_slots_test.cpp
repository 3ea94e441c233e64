// The crypto entries against the openssl command line, and the regular-expression entries.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api/call_manager_api.h"
#include "core/engine_base64.h"
#include "engine_fixture.h"
#include "hex_text.h"
#include "read_file.h"
#include "run_shell.h"
#include "test_ports.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps line breaks and zero bytes as they are. The temporary stream closes at the
    // semicolon, so a command started afterwards sees the whole file.
    std::ofstream(path, std::ios::binary) << bytes;
}

class CryptoSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        api.version = CM_API_VERSION;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test calls
        // through a table that was not filled.
        ASSERT_EQ(FillCallManagerApi(&api), 0);
    }
    CallManagerApi api{};
    TempDir dir;
};

// 32 characters serve all three key sizes: the AES tests use the first 16, 24 or 32 bytes,
// depending on the key index.
constexpr char kKey256[] = "0123456789abcdef0123456789ABCDEF";

TEST(EngineBase64, DecodesGroupsAndRejectsBadOnes)
{
    // A count of -1 stands for refused input, 0 for empty input, and anything else is the number
    // of decoded bytes. In "QUI=" three symbols carry 18 bits, of which 16 make the two bytes
    // "AB".
    struct Case {
        const char* name;
        std::string text;
        long count;
        std::string bytes;
    } cases[] = {
        {"three bytes", "QUJD", 3, "ABC"},
        {"line break before the group", "\nQUJD", 3, "ABC"},
        {"CR LF between groups", "QUJD\r\nQUJD\n", 6, "ABCABC"},
        {"one fill character", "QUI=", 2, "AB"},
        {"two fill characters", "QQ==", 1, "A"},
        {"fill in second position", "Q=JD", -1, ""},
        {"fill in first position", "=QJD", -1, ""},
        {"fill third without fourth", "QU=D", -1, ""},
        {"group cut short", "QUJDQU", -1, ""},
        {"character outside the alphabet", "QU*D", -1, ""},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        // Decoding overwrites its input, so each case works on a copy and the table stays
        // unchanged.
        std::string text = c.text;
        long count = DecodeBase64InPlace(text.data(), text.size());
        EXPECT_EQ(count, c.count) << c.name;
        // Skipping -1 matters: cast to size_t it would become a huge length, and substr would
        // return the whole undecoded text.
        if (count > 0) {
            EXPECT_EQ(text.substr(0, static_cast<size_t>(count)), c.bytes) << c.name;
        }
    }
}

TEST_F(CryptoSlots, AesEncryptAgreesWithOpensslAndDecryptsBack)
{
    for (int index = 0; index <= 2; ++index) {
        const char* plain = "hello";
        // Five bytes are filled up to one 16-byte block, which makes 24 Base64 characters. With
        // line break and terminator that is 26 of the 43 bytes here. The 0x7f fill means the
        // terminator read below must come from the call.
        std::vector<char> out(2 * 5 + 33, '\x7f');
        ASSERT_EQ(api.AesEncryptToBase64(plain, out.data(), 5, kKey256, index, 0), 0) << index;
        std::string text(out.data());
        EXPECT_EQ(text.size(), 25u) << "one block: 24 characters and a line break";
        EXPECT_EQ(text.back(), '\n');

        // The command line reads the same text back with the same key bytes and a zero IV.
        std::string in = dir.File("cipher.b64");
        WriteFile(in, text);
        // Index 0, 1 and 2 give 128, 192 and 256 bits. The same number selects the command line's
        // cipher and how many key bytes are passed in hex.
        int bits = 128 + 64 * index;
        std::string cli = RunShell("openssl enc -d -aes-" + std::to_string(bits) + "-cbc -nopad -base64 -K " +
                              Hex(reinterpret_cast<const unsigned char*>(kKey256), bits / 8) +
                              " -iv 00000000000000000000000000000000 -in " + in);
        ASSERT_EQ(cli.size(), 16u) << index;
        // With -nopad the command line leaves the fill in place, which shows that the entry pads
        // with zero bytes: 5 of text and 11 of fill make 16.
        EXPECT_EQ(cli, std::string("hello") + std::string(11, '\0')) << index;

        std::vector<char> back(text.size() + 1, 0);
        ASSERT_EQ(api.AesDecryptText(text.c_str(), back.data(), text.size(), kKey256, index), 0);
        // memcmp over the whole block also checks the 11 zero bytes, which a string comparison
        // would stop short of.
        EXPECT_EQ(std::memcmp(back.data(), "hello\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
        std::fill(back.begin(), back.end(), 0);
        EXPECT_EQ(api.AesDecryptFromBase64(text.c_str(), back.data(), text.size() - 1, kKey256, index), 0)
            << "the text entry needs the line break, the plain one does not";
        EXPECT_EQ(api.AesDecryptText(text.c_str(), back.data(), text.size() - 1, kKey256, index), -2);
    }
}

TEST_F(CryptoSlots, LongTextsMatchTheCommandLineLineForLine)
{
    std::string plain(100, 'x');  // 112 bytes of cipher text: 152 characters on three lines
    // 233 bytes, well above the 152 characters, three line breaks and terminator that are written.
    std::vector<char> out(2 * plain.size() + 33);
    ASSERT_EQ(api.AesEncryptToBase64(plain.data(), out.data(), plain.size(), kKey256, 2, 0), 0);
    // With -nopad the command line takes only whole blocks, so the 12 zero bytes that the entry
    // adds by itself are put in by hand here: 100 + 12 = 112.
    std::string padded = plain + std::string(12, '\0');
    WriteFile(dir.File("plain"), padded);
    std::string expected = RunShell("openssl enc -aes-256-cbc -nopad -base64 -K " +
                               Hex(reinterpret_cast<const unsigned char*>(kKey256), 32) +
                               " -iv 00000000000000000000000000000000 -in " + dir.File("plain"));
    EXPECT_EQ(std::string(out.data()), expected);
    // The lines hold 64, 64 and 24 characters, each ended by a line break, the last one included.
    EXPECT_EQ(expected.size(), 152u + 3u);
}

TEST_F(CryptoSlots, AesArgumentChecks)
{
    char out[64];
    EXPECT_EQ(api.AesEncryptToBase64(nullptr, out, 5, kKey256, 2, 0), -1);
    EXPECT_EQ(api.AesEncryptToBase64("abc", nullptr, 3, kKey256, 2, 0), -1);
    EXPECT_EQ(api.AesEncryptToBase64("abc", out, 0, kKey256, 2, 0), -1);
    EXPECT_EQ(api.AesEncryptToBase64("abc", out, 3, nullptr, 2, 0), -1);
    // Valid indexes run from 0 to 2, so 3 and, further down, -1 are the nearest values outside.
    // Both give -1, whereas text that can't be decoded or decrypted gives -2.
    EXPECT_EQ(api.AesEncryptToBase64("abc", out, 3, kKey256, 3, 0), -1);
    EXPECT_EQ(api.AesDecryptText("abc\n", out, 4, kKey256, -1), -1);
    EXPECT_EQ(api.AesDecryptText("not base64 at all\n", out, 18, kKey256, 2), -2);
    EXPECT_EQ(api.AesDecryptText("QUJD\n", out, 5, kKey256, 2), -2) << "three bytes are no cipher block";
}

TEST_F(CryptoSlots, DigestsAgreeWithOpenssl)
{
    std::string path = dir.File("data.bin");
    std::string content;
    for (int i = 0; i < 40000; ++i)  // more than two read blocks
        content.push_back(static_cast<char>(i * 7));
    WriteFile(path, content);
    // The position in this list is the algorithm number passed to the entries, and the lengths
    // below follow the same order.
    const char* names[] = {"md5", "sha1", "ripemd160", "sha256"};
    const unsigned lengths[] = {16, 20, 20, 32};
    for (int algorithm = 0; algorithm < 4; ++algorithm) {
        std::string cli = RunShell(std::string("openssl dgst -") + names[algorithm] + " -r " + path);
        // With -r the command prints the hex digest first, then a space and the file name, so the
        // part before the first space is the digest.
        std::string expected = cli.substr(0, cli.find(' '));
        unsigned char digest[64];
        unsigned int length = 0;
        ASSERT_EQ(api.DigestFile(path.c_str(), algorithm, digest, &length), 0) << names[algorithm];
        EXPECT_EQ(length, lengths[algorithm]);
        EXPECT_EQ(Hex(digest, length), expected) << names[algorithm];
        // Cleared so that the buffer entry has to report the length itself. A leftover 0 would
        // give an empty hex text and fail the comparison.
        length = 0;
        ASSERT_EQ(api.DigestBuffer(content.data(), static_cast<uint32_t>(content.size()), algorithm, digest, &length), 0);
        EXPECT_EQ(Hex(digest, length), expected) << names[algorithm];
    }
    unsigned char digest[64];
    unsigned int length = 0;
    // 4 is one past the last algorithm and -1 one below the first. A missing file with a valid
    // algorithm gives -2 instead.
    EXPECT_EQ(api.DigestFile(path.c_str(), 4, digest, &length), -1);
    EXPECT_EQ(api.DigestBuffer("a", 1, -1, digest, &length), -1);
    EXPECT_EQ(api.DigestFile(dir.File("missing").c_str(), 0, digest, &length), -2);
}

TEST_F(CryptoSlots, RandomKeysHaveTheLengthOfTheirIndex)
{
    for (int index = 0; index <= 2; ++index) {
        // 40 bytes are 8 more than the longest key, so even index 2, with its 32 bytes, leaves a
        // zeroed tail in which an overrun would show.
        std::array<unsigned char, 40> buffer{};
        ASSERT_EQ(api.GenerateRandomKey(buffer.data(), index), 0);
        size_t bytes = 16 + 8 * static_cast<size_t>(index);
        for (size_t i = bytes; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0) << "wrote past the key at index " << index;
    }
    unsigned char buffer[32];
    // Bad arguments give -2 in this entry, not the -1 that the AES and digest entries return.
    EXPECT_EQ(api.GenerateRandomKey(buffer, 3), -2);
    EXPECT_EQ(api.GenerateRandomKey(nullptr, 0), -2);
}

// Adds a fresh RSA key pair for each test. The command line works on the two files, while the
// entries under test take the private key as PEM text.
class RsaSlots : public CryptoSlots {
protected:
    void SetUp() override
    {
        CryptoSlots::SetUp();
        keyPath = dir.File("key.pem");
        pubPath = dir.File("pub.pem");
        // 1024 bits make a modulus of 128 bytes, the size that the output buffers and length
        // checks in these tests rest on. Error output is dropped because key generation prints its
        // progress there.
        RunShell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + keyPath + " 2>/dev/null");
        RunShell("openssl pkey -in " + keyPath + " -pubout -out " + pubPath);
        key = ReadFile(keyPath);
        ASSERT_FALSE(key.empty());
    }
    std::string keyPath;
    std::string pubPath;
    std::string key;
};

TEST_F(RsaSlots, PrivateEncryptMatchesTheRawSignatureOfTheCommandLine)
{
    const std::string data = "digest of something";
    std::string in = dir.File("data");
    WriteFile(in, data);
    // No digest is named, so the command pads and signs the data as given. This padding has no
    // random part, so the two results can be compared byte for byte.
    std::string expected = RunShell("openssl pkeyutl -sign -inkey " + keyPath + " -in " + in);
    ASSERT_EQ(expected.size(), 128u);

    std::vector<unsigned char> out(128);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    uint32_t outLength = 128;
    ASSERT_EQ(api.RsaPrivateEncrypt(reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.c_str(),
                                    key.size(), nullptr, out.data(), &outLength, 0),
              0);
    EXPECT_EQ(outLength, 128u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), outLength), expected);

    // The text form asks for twice the key size, here 256 bytes. The last argument, 1, selects it.
    std::vector<unsigned char> text(256);
    uint32_t textLength = 256;
    ASSERT_EQ(api.RsaPrivateEncrypt(reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.c_str(),
                                    key.size(), nullptr, text.data(), &textLength, 1),
              0);
    std::string b64 = dir.File("sig.b64");
    WriteFile(b64, std::string(reinterpret_cast<char*>(text.data()), textLength));
    EXPECT_EQ(RunShell("openssl base64 -d -in " + b64), expected);
    // Decoding and encoding again with the command line must give the same text, which checks the
    // line lengths and the final line break as well as the content.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()), textLength), RunShell("openssl base64 -in " + b64 + " -d | openssl base64"));
}

TEST_F(RsaSlots, PrivateEncryptRefusesSmallOutputsAndBadKeys)
{
    const unsigned char data[] = "abc";
    std::vector<unsigned char> out(200, 0xee);
    // One byte less than the 128-byte signature.
    uint32_t outLength = 127;
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, key.c_str(), key.size(), nullptr, out.data(), &outLength, 0), -2);
    EXPECT_EQ(out[0], 0xee) << "nothing written";
    // The Base64 text would need about 175 bytes and so fit in 200, yet the entry insists on 2 *
    // 128 = 256.
    outLength = 200;
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, key.c_str(), key.size(), nullptr, out.data(), &outLength, 1), -2)
        << "base64 needs twice the key size";
    // Enough room for the raw form, so the refusal comes from the key and not from the buffer.
    outLength = 128;
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, "garbage", 7, nullptr, out.data(), &outLength, 0), -2);
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 0, key.c_str(), key.size(), nullptr, out.data(), &outLength, 0), -1);
    // No room at all counts as a bad argument (-1), unlike the 127 bytes above, which give -2.
    outLength = 0;
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, key.c_str(), key.size(), nullptr, out.data(), &outLength, 0), -1);
}

TEST_F(RsaSlots, OpensAnEnvelopeSealedWithTheCommandLine)
{
    // RC4 data block and the RC4 key sealed with the public key, each Base64, an empty line between.
    const std::string plain = "the sealed skin description, longer than one line of base64 output for sure....";
    std::string plainPath = dir.File("plain");
    WriteFile(plainPath, plain);
    const std::string rc4Key = "00112233445566778899aabbccddeeff";
    std::string rc4KeyPath = dir.File("rc4key");
    // The length is passed explicitly because the first byte is zero and would otherwise end the
    // string at once. These are the same 16 bytes as the hex text above.
    WriteFile(rc4KeyPath, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
    // RC4 lives in OpenSSL's legacy provider. Naming a provider stops the default one from loading
    // by itself, so both are listed.
    std::string data = RunShell("openssl enc -rc4 -provider legacy -provider default -nosalt -K " + rc4Key +
                           " -base64 -in " + plainPath);
    std::string sealed = RunShell("openssl pkeyutl -encrypt -pubin -inkey " + pubPath +
                             " -pkeyopt rsa_padding_mode:pkcs1 -in " + rc4KeyPath + " | openssl base64");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(sealed.empty());

    // The data already ends in a line break, so one more makes the empty line that separates the
    // parts. The leading CR LF checks that a line break before the first block is accepted.
    std::string envelope = "\r\n" + data + "\n" + sealed;
    std::vector<char> out(envelope.size(), 0);
    uint32_t outLength = 0;
    ASSERT_EQ(api.OpenEnvelope(envelope.c_str(), out.data(), envelope.size(), key.c_str(), key.size(), nullptr,
                               &outLength),
              0);
    EXPECT_EQ(std::string(out.data(), outLength), plain);

    // Without the empty line there is nothing to tell the data from the sealed key.
    std::string noGap = data + sealed;
    EXPECT_EQ(api.OpenEnvelope(noGap.c_str(), out.data(), noGap.size(), key.c_str(), key.size(), nullptr, &outLength),
              -2);
    // Decodes to 4 bytes, where a 1024-bit key needs 128.
    std::string shortKey = data + "\n" + RunShell("printf abcd | openssl base64");
    EXPECT_EQ(api.OpenEnvelope(shortKey.c_str(), out.data(), shortKey.size(), key.c_str(), key.size(), nullptr,
                               &outLength),
              -2)
        << "a sealed key must be as long as the RSA key";
    EXPECT_EQ(api.OpenEnvelope(envelope.c_str(), out.data(), envelope.size(), "bad", 3, nullptr, &outLength), -2);
    EXPECT_EQ(api.OpenEnvelope(nullptr, out.data(), 1, key.c_str(), key.size(), nullptr, &outLength), -2);
}

TEST_F(RsaSlots, EncryptedKeyNeedsItsPassPhraseAndNeverPrompts)
{
    std::string locked = dir.File("locked.pem");
    RunShell("openssl pkey -in " + keyPath + " -aes256 -passout pass:secret -out " + locked);
    std::string lockedKey = ReadFile(locked);
    const unsigned char data[] = "abc";
    std::vector<unsigned char> out(128);
    uint32_t outLength = 128;
    // Without a pass phrase, OpenSSL's default callback would ask at the terminal and leave the
    // test waiting. The entry has to return an error instead.
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, lockedKey.c_str(), lockedKey.size(), nullptr, out.data(), &outLength, 0),
              -2);
    // The variable is both input and output, so the room is stated again before the next call.
    outLength = 128;
    EXPECT_EQ(api.RsaPrivateEncrypt(data, 3, lockedKey.c_str(), lockedKey.size(), "secret", out.data(), &outLength, 0),
              0);
}

class RegexSlots : public EngineFixture {};

TEST_F(RegexSlots, CompileMatchAndFree)
{
    EngineHandle regex = 0;
    // Runs before Start() on purpose: the same call succeeds once the engine is running.
    EXPECT_EQ(api.CreateRegex("a+", 1, &regex), -2) << "needs a started engine";
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(api.CreateRegex("a+", 1, &regex), 0);
    int start = -1;
    int end = -1;
    // The match is the longest run of "a", at positions 1 to 3. The end is the position after the
    // last matched character, hence 4.
    EXPECT_EQ(api.RegexMatch(regex, "baaac", &start, &end), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    // Text without a match gives -2, the same value as an unknown handle, while null text gives
    // -1.
    EXPECT_EQ(api.RegexMatch(regex, "bcd", &start, &end), -2);
    EXPECT_EQ(api.RegexMatch(regex, nullptr, &start, &end), -1);

    EngineHandle basic = 0;
    // The pattern is a\{2\}, which in basic syntax means exactly two "a". In "xaay" they lie at 1
    // and 2, so the end is 3.
    ASSERT_EQ(api.CreateRegex("a\\{2\\}", 0, &basic), 0) << "basic syntax for any flags but 1";
    EXPECT_EQ(api.RegexMatch(basic, "xaay", &start, &end), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);

    EngineHandle broken = 12345;
    EXPECT_EQ(api.CreateRegex("(ab", 1, &broken), -2);
    EXPECT_EQ(broken, 12345u) << "nothing stored or written";
    EXPECT_EQ(api.CreateRegex(nullptr, 1, &broken), -1);

    EXPECT_EQ(api.DeleteRegex(regex), 0);
    // The first call removed the handle, so deleting it again or matching with it is answered with
    // -2. The other expression keeps its own handle and can still be deleted.
    EXPECT_EQ(api.DeleteRegex(regex), -2);
    EXPECT_EQ(api.RegexMatch(regex, "aaa", &start, &end), -2);
    EXPECT_EQ(api.DeleteRegex(basic), 0);
}

}  // namespace
