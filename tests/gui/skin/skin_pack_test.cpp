// Skin packs: plain and sealed archives, the sealer, the command-line tools, files by name and "skin:" locations.
#include <gtest/gtest.h>
#include <wx/filesys.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop_fixture.h"
#include "read_file.h"
#include "skin/loader_file.h"
#include "skin/loader_pack.h"
#include "skin/skin_fs_handler.h"
#include "skin_fixture.h"
#include "test_ports.h"

namespace {

namespace fs = std::filesystem;

// Builds packs from a small folder, using the sealer tool or openssl itself, then loads them and
// reads their files back through CSkin's static functions. SetUp makes a key pair for the test:
// the private key is installed for loading and the public one is passed to the sealer, so LoadPack
// can open what Seal produces. A pack holds the folder as it was when sealed, so tests change the
// folder first, then seal, then load. The prompt and the pack key are static in CLoaderPack, which
// is why TearDown resets them.
void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the stream to its end in blocks. A null stream gives an empty string as well, so callers
// that must tell a missing file from an empty one check the pointer first.
std::string Content(std::unique_ptr<wxInputStream> stream)
{
    std::string text;
    char buffer[4096];
    while (stream && !stream->Eof()) {
        stream->Read(buffer, sizeof buffer);
        text.append(buffer, stream->LastRead());
        // A read that yields nothing without reaching the end would otherwise repeat forever.
        if (stream->LastRead() == 0)
            break;
    }
    return text;
}

class SkinPacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, because the key pair below cannot be made without the program.
        REQUIRE_PROGRAMS("openssl");
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        key = dir.File("key.pem");
        pub = dir.File("pub.pem");
        // The 1024-bit modulus makes an encrypted key block of exactly 128 bytes, which the tests
        // with 127, 129 and 128 bytes rely on.
        ASSERT_EQ(std::system(("openssl genrsa -traditional -out " + key + " 1024 2>/dev/null && openssl rsa -in " + key +
                               " -pubout -out " + pub + " 2>/dev/null")
                                  .c_str()),
                  0);
        CLoaderPack::SetPackKey(ReadFile(key));
        // Replaces the question to the user: it records what was asked and returns the preset
        // answer, so no test waits for input.
        CLoaderPack::SetPrompt([this](const wxString& caption, const wxString& text) {
            asked.push_back(caption + "|" + text);
            return answer;
        });
        folder = dir.File("skin");
        Write(folder + "/Skin.xml", "<Skin><Dialog name='Dialog.Phone' text='from pack'/></Skin>");
        Write(folder + "/Hello.txt", "hello");
        Write(folder + "/Empty.dat", "");
        Write(folder + "/Sub/Deep.txt", "deep");
    }
    void TearDown() override
    {
        // The installed prompt captures this fixture, so it must be gone before the fixture is
        // destroyed.
        CLoaderPack::SetPrompt(nullptr);
        // Reads the key from its setting again, replacing the test's own.
        CLoaderPack::LoadPackKeySetting();
    }
    // Runs the sealer; the pack's path.
    std::string Seal(const std::string& name, bool plain = false)
    {
        std::string out = dir.File(name);
        std::string command = std::string(KQ_SEAL_TOOL) + (plain ? " --plain " : " ") + folder + " " + pub + " " + out;
        // A failure is reported but the path is still returned; a load that follows then fails as
        // well.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }
    bool LoadPack(const std::string& path)
    {
        // The new pack is built before the assignment destroys the old one, so the old one's end
        // must leave the new one as the current skin.
        pack = std::make_unique<CLoaderPack>();
        return pack->LoadFile(wxString::FromUTF8(path.c_str()), "Skin.xml");
    }

    TempDir dir;
    std::string key, pub, folder;
    // One "caption|text" entry per question; its size shows whether a load asked at all.
    std::vector<wxString> asked;
    // Starts as a refusal, so tests that load plain archives have to set it first.
    bool answer = false;
    std::unique_ptr<CLoaderPack> pack;
};

// Loads the same folder sealed and plain, with the recorded questions showing which of them needed
// consent.
TEST_F(SkinPacks, SealedPacksOpenWithoutAQuestionAndPlainOnesOnlyOnYes)
{
    std::string sealed = Seal("sealed.kss");
    ASSERT_TRUE(LoadPack(sealed));
    EXPECT_TRUE(asked.empty());
    ASSERT_NE(CSkin::FindWindow("Dialog.Phone"), nullptr);
    EXPECT_EQ(CSkin::FindWindow("Dialog.Phone")->GetText(), "from pack");

    std::string plain = Seal("plain.zip", true);
    answer = false;
    EXPECT_FALSE(LoadPack(plain));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], wxString::FromUTF8("Kavrin Quorvel|This skin is not signed by Velmora Ltd!\n"
                                           "Do you still want to use this skin?"));
    // The refused load leaves no description behind, not even that of the sealed pack loaded
    // before it.
    EXPECT_EQ(CSkin::FindWindow("Dialog.Phone"), nullptr);
    answer = true;
    EXPECT_TRUE(LoadPack(plain));
    // Asked a second time for the same file, so the earlier answer was not remembered.
    EXPECT_EQ(asked.size(), 2u);

    // Another installation's key does not open it; nor does a missing file.
    std::string otherKey = dir.File("other.pem");
    ASSERT_EQ(std::system(("openssl genrsa -traditional -out " + otherKey + " 1024 2>/dev/null").c_str()), 0);
    CLoaderPack::SetPackKey(ReadFile(otherKey));
    EXPECT_FALSE(LoadPack(sealed));
    EXPECT_FALSE(LoadPack(dir.File("missing.kss")));
}

// Edits the text of one good pack and checks which deviations still open.
TEST_F(SkinPacks, SealedTextVariants)
{
    std::string good = ReadFile(Seal("base.kss"));
    // The first empty line separates the encrypted data from the encrypted key.
    size_t gap = good.find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    // Keeps the line break that ends the data. Adding one more "\n" gives the empty line before a
    // key block, and adding two gives two empty lines.
    std::string data = good.substr(0, gap + 1);
    // Makes base64 text of that many random bytes. At 127 and 129 the block is one byte off the
    // 128 that the key size calls for.
    auto keyBlock = [&](int bytes) {
        std::string random = dir.File("r" + std::to_string(bytes));
        std::system(("openssl rand -base64 -out " + random + " " + std::to_string(bytes)).c_str());
        return ReadFile(random);
    };
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string brokenGroup = good;
    // Position 2 lies inside the first group of four base64 characters.
    brokenGroup.insert(2, "\n");
    std::string blank = good;
    // Position 8 falls between the second and third group, so the groups stay whole and the blank
    // alone is what is refused.
    blank.insert(8, " ");
    struct Case {
        const char* name;
        std::string text;
        bool opens;
    } cases[] = {
        {"as sealed", good, true},
        {"leading line breaks and CR LF", "\r\n\n" + crlf, true},
        {"two empty lines between the blocks", data + "\n\n" + good.substr(gap + 2), true},
        {"line break inside a group", brokenGroup, false},
        {"blank in the data", blank, false},
        {"key block of 127 bytes", data + "\n" + keyBlock(127), false},
        {"key block of 129 bytes", data + "\n" + keyBlock(129), false},
        {"no key block", data, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("variant.kss");
        Write(path, c.text);
        EXPECT_EQ(LoadPack(path), c.opens);
    }
    // Damaged sealed text is refused outright and does not turn into a question about an unsigned
    // pack.
    EXPECT_TRUE(asked.empty());
}

// Checks the format in both directions against openssl, so that the sealer and the loader cannot
// merely agree with each other.
TEST_F(SkinPacks, CommandLineSealsOpenAndTheSealerOpensWithTheCommandLine)
{
    // Made with openssl alone.
    std::string zip = Seal("plain.zip", true);
    std::string made = dir.File("openssl.kss");
    std::string d = dir.Path().string();
    // Encrypts the archive with a random 16-byte RC4 key, writes an empty line with echo, then
    // appends that key encrypted with the public key. OpenSSL 3 keeps RC4 in the legacy provider,
    // and naming that one means the default provider must be named too.
    std::string script = "cd " + d + " && openssl rand -out k.bin 16 && "
                         "openssl enc -rc4 -provider legacy -provider default -K $(od -An -tx1 k.bin | tr -d ' \\n') "
                         "-in plain.zip | openssl base64 > " + made + " && echo >> " + made + " && "
                         "openssl pkeyutl -encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in k.bin | "
                         "openssl base64 >> " + made;
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_TRUE(LoadPack(made));
    EXPECT_TRUE(asked.empty());

    // The sealer's pack taken apart with openssl gives the plain archive back.
    Seal("tool.kss");
    // The awk program moves from b1.txt to b2.txt at the empty line, giving data and key block.
    // The key is decrypted first, as its hex form is needed to decrypt the data.
    std::string open = "cd " + d + " && awk 'BEGIN{b=1} /^\\r?$/{b=2;next} {print > (\"b\" b \".txt\")}' tool.kss && "
                       "openssl base64 -d -in b2.txt -out sealed.bin && "
                       "openssl pkeyutl -decrypt -inkey key.pem -pkeyopt rsa_padding_mode:pkcs1 -in sealed.bin -out rc4.bin && "
                       "openssl base64 -d -in b1.txt | openssl enc -d -rc4 -provider legacy -provider default "
                       "-K $(od -An -tx1 rc4.bin | tr -d ' \\n') -out opened.zip";
    ASSERT_EQ(std::system(open.c_str()), 0);
    // Byte equality across two separate runs of the tool works only because its archives are
    // reproducible, as the next test checks.
    EXPECT_EQ(ReadFile(dir.File("opened.zip")), ReadFile(zip));
    EXPECT_EQ(fs::file_size(dir.File("sealed.bin")), 128u);
    EXPECT_EQ(fs::file_size(dir.File("rc4.bin")), 16u);
}

// The same files must give the same plain archive, while sealed packs must differ.
TEST_F(SkinPacks, TheSealerZipsReproducibly)
{
    std::string first = ReadFile(Seal("one.zip", true));
    // Moves one file's time back by 100 hours, so a stored modification time would make the
    // archives differ.
    fs::last_write_time(folder + "/Hello.txt", fs::file_time_type::clock::now() - std::chrono::hours(100));
    std::string second = ReadFile(Seal("two.zip", true));
    EXPECT_EQ(first, second);
    std::string listing = RunShell("unzip -Z1 " + dir.File("one.zip"));
    // Entries are sorted by name, and the folder Sub has no entry of its own.
    EXPECT_EQ(listing, "Empty.dat\nHello.txt\nSkin.xml\nSub/Deep.txt\n");
    EXPECT_NE(ReadFile(Seal("s1.kss")), ReadFile(Seal("s2.kss"))) << "a fresh key per pack";
}

TEST_F(SkinPacks, FilesByNameIgnoringCase)
{
    // Two files that differ only in case, which takes a case-sensitive file system.
    Write(folder + "/Name.TXT", "upper");
    Write(folder + "/name.txt", "lower");
    ASSERT_TRUE(LoadPack(Seal("files.kss")));
    // Presence and content are separate columns because Empty.dat is found and yet has no content.
    struct Case {
        const char* name;
        bool found;
        const char* content;  // null: not checked
    } cases[] = {
        {"hello.TXT", true, "hello"}, {"sub/deep.txt", true, "deep"}, {"Empty.dat", true, ""},
        {"Missing.txt", false, nullptr}, {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile(c.name);
        EXPECT_EQ(stream != nullptr, c.found);
        if (stream && c.content)
            EXPECT_EQ(Content(std::move(stream)), c.content);
    }
    // Two spellings: either request resolves to one stored spelling.
    std::string a = Content(CSkin::OpenCurrentFile("NAME.txt"));
    std::string b = Content(CSkin::OpenCurrentFile("name.TXT"));
    // Which of the two files wins is left open; what matters is that both requests get the same
    // one.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a == "upper" || a == "lower");
    // The language files come through the skin too.
    std::unique_ptr<wxInputStream> description = CSkin::OpenCurrentFile("skin.xml");
    EXPECT_NE(description, nullptr);
}

// Goes through wxFileSystem as a caller would, and asks the handler directly where only the
// protocol check matters.
TEST_F(SkinPacks, SkinLocationsAreServedOnlyUnderTheExactProtocol)
{
    ASSERT_TRUE(LoadPack(Seal("fs.kss")));
    wxFileSystem files;
    std::unique_ptr<wxFSFile> served(files.OpenFile("skin:Hello.txt"));
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->GetLocation(), "skin:Hello.txt");
    EXPECT_EQ(served->GetMimeType(), "text/plain");
    std::string text(5, '\0');
    served->GetStream()->Read(text.data(), 5);
    EXPECT_EQ(text, "hello");
    CSkinFSHandler handler;
    EXPECT_TRUE(handler.CanOpen("skin:Hello.txt"));
    EXPECT_FALSE(handler.CanOpen("SKIN:Hello.txt"));
    // The smart pointer frees the file should one be returned after all.
    EXPECT_EQ(std::unique_ptr<wxFSFile>(files.OpenFile("SKIN:Hello.txt")), nullptr);
    EXPECT_EQ(std::unique_ptr<wxFSFile>(files.OpenFile("skin:Nothing.txt")), nullptr);
    // Wildcard searches are not offered, so the result is empty.
    EXPECT_EQ(handler.FindFirst("skin:*"), "");
    // With the pack gone there is no skin to serve from, and the location that worked above gives
    // null.
    pack.reset();
    EXPECT_EQ(std::unique_ptr<wxFSFile>(files.OpenFile("skin:Hello.txt")), nullptr);
}

TEST_F(SkinPacks, AnEntryAboveTheBoundIsNotOpened)
{
    {
        // The inner scope closes the file, so all of it is on disk before the sealer reads it.
        std::ofstream big(folder + "/Big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        // The <= writes one block more than the whole blocks in the bound, so the file exceeds it
        // in either case: a bound of 2 or of 2.5 blocks both give 3.
        for (size_t i = 0; i <= kMaxSkinEntryBytes / block.size(); ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    Write(folder + "/Fits.bin", std::string(100, 'x'));
    answer = true;
    ASSERT_TRUE(LoadPack(Seal("big.zip", true)));
    // The oversized entry alone is refused: the pack has loaded and its other files stay readable.
    EXPECT_EQ(CSkin::OpenCurrentFile("Big.bin"), nullptr);
    EXPECT_EQ(Content(CSkin::OpenCurrentFile("Fits.bin")).size(), 100u);
}

TEST_F(SkinPacks, ArchivesWithoutADescriptionAndFolderSkins)
{
    fs::remove(folder + "/Skin.xml");
    // With consent given, the failure below can only come from the missing description.
    answer = true;
    EXPECT_FALSE(LoadPack(Seal("nodesc.zip", true)));
    Write(folder + "/Skin.xml", "<Skin><Dialog name='Loose'/></Skin>");
    Write(folder + "/.hidden", "secret");
    CLoaderFile loose;
    // The description's name is matched without regard to case in a folder as well.
    ASSERT_TRUE(loose.Load(wxString::FromUTF8(folder.c_str()), "SKIN.XML"));
    EXPECT_NE(CSkin::FindWindow("Loose"), nullptr);
    EXPECT_EQ(Content(CSkin::OpenCurrentFile("HELLO.txt")), "hello");
    // Names that start with a dot are not offered, although the file exists.
    EXPECT_EQ(CSkin::OpenCurrentFile(".hidden"), nullptr);
    EXPECT_EQ(CSkin::MapFileName("sub"), "Sub");
    EXPECT_EQ(CSkin::OpenCurrentFile("Sub"), nullptr);  // a folder is listed but is no file
}

TEST_F(SkinPacks, ThePackKeyIsASettingFile)
{
    const char* home = std::getenv("HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    std::string oldHome = home ? home : "";
    ::setenv("HOME", dir.Path().c_str(), 1);
    // HOME points at the temporary folder by now, so the setting is read from there and the user's
    // own key file is left alone.
    Write(dir.File(".KavrinQuorvel/SkinPackKey.pem"), ReadFile(key));
    CLoaderPack::LoadPackKeySetting();
    EXPECT_EQ(CLoaderPack::GetPackKey(), ReadFile(key));
    EXPECT_TRUE(LoadPack(Seal("setting.kss")));
    ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
