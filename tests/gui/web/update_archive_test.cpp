// Release archives: what the directory reader accepts and refuses, and unpacking that writes
// nothing at all for a refused archive. The archives are made here, entry by entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "read_file.h"
#include "test_ports.h"
#include "web/update_archive.h"

namespace {

// One entry for MakeZip. The tests fill it by position, so `{"README", "text", 0100644, true}`
// sets `deflate` and a fifth value sets `wrongCrc`; a new field belongs at the end.
struct Item {
    std::string name;
    std::string data;
    uint32_t mode = 0100644;  // Unix mode in the external attributes
    bool deflate = false;
    bool wrongCrc = false;  // the directory's checksum does not match the data
};

// Low byte first, as ZIP stores its numbers; bits above the sixteenth are dropped.
void Put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, which begin with "PK".
void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string RawDeflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits make zlib leave out its own header and trailer; ZIP method 8 holds the
    // bare deflate stream.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH ends the
    // stream; the string is then cut to the bytes written.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A ZIP archive of `items`, made by a Unix system.
std::string MakeZip(const std::vector<Item>& items)
{
    std::string out;
    std::string directory;
    // Local headers and data go to `out` while the directory grows in its own string, because it
    // must follow the last entry.
    for (const Item& item : items) {
        std::string stored = item.deflate ? RawDeflate(item.data) : item.data;
        // Taken over the unpacked data, also for a deflated entry, as ZIP requires.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        // The changed value goes into the local header and the directory alike: the two agree with
        // each other and only the data contradicts them.
        if (item.wrongCrc)
            crc ^= 1;
        // Read before the local header is appended, so the directory entry points at that header's
        // first byte.
        uint32_t offset = static_cast<uint32_t>(out.size());
        unsigned method = item.deflate ? 8 : 0;
        Put32(out, 0x04034b50);
        Put16(out, 20), Put16(out, 0), Put16(out, method), Put16(out, 0), Put16(out, 0);
        Put32(out, crc), Put32(out, static_cast<uint32_t>(stored.size())),
            Put32(out, static_cast<uint32_t>(item.data.size()));
        Put16(out, static_cast<unsigned>(item.name.size())), Put16(out, 0);
        out += item.name + stored;
        Put32(directory, 0x02014b50);
        // The 3 in the high byte names Unix as the maker, which gives the upper half of the
        // external attributes its meaning as a mode.
        Put16(directory, (3 << 8) | 20), Put16(directory, 20), Put16(directory, 0), Put16(directory, method);
        Put16(directory, 0), Put16(directory, 0);
        Put32(directory, crc), Put32(directory, static_cast<uint32_t>(stored.size())),
            Put32(directory, static_cast<uint32_t>(item.data.size()));
        Put16(directory, static_cast<unsigned>(item.name.size())), Put16(directory, 0), Put16(directory, 0);
        // Mode 0100644 is 0x81A4 and is stored as 0x81A40000.
        Put16(directory, 0), Put16(directory, 0), Put32(directory, item.mode << 16), Put32(directory, offset);
        directory += item.name;
    }
    uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    // The entry count stands twice, for this disk and for the whole archive. With the empty
    // comment at its end the record is 22 bytes long, which the damage test counts on.
    Put16(out, 0), Put16(out, 0), Put16(out, static_cast<unsigned>(items.size())),
        Put16(out, static_cast<unsigned>(items.size()));
    Put32(out, static_cast<uint32_t>(directory.size())), Put32(out, directoryOffset), Put16(out, 0);
    return out;
}

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> Tree(const std::filesystem::path& root)
{
    // The iterator promises no order, hence the sort. A folder is listed itself as well as its
    // content: "bin" and "bin/run".
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Works on bytes in memory only. Each refused case holds one kind of bad entry and must give
// exactly its own message; 'a/../../z' shows that a path starting inside can still climb out, one
// step down and two up.
TEST(UpdateArchive, DirectoryReaderRefusesWhatLeavesTheFolder)
{
    struct Case {
        const char* name;
        std::vector<Item> items;
        const char* error;  // null: accepted
    } cases[] = {
        {"plain files and folders",
         {{"bin/", "", 040755}, {"bin/run", "#!/bin/sh\n", 0100755}, {"README", "text", 0100644, true}},
         nullptr},
        {"no Unix mode", {{"a", "x", 0}}, nullptr},
        {"parent folder", {{"ok", "1"}, {"../x", "evil"}}, "the entry '../x' leads out of its folder"},
        {"parent inside", {{"a/../../z", "evil"}}, "the entry 'a/../../z' leads out of its folder"},
        {"backslash parent", {{"..\\y", "evil"}}, "the entry '..\\y' leads out of its folder"},
        {"absolute path", {{"/abs", "evil"}}, "the entry '/abs' has an absolute path"},
        {"drive", {{"C:/x", "evil"}}, "the entry 'C:/x' has an absolute path"},
        {"symbolic link", {{"l", "/etc", 0120777}}, "the entry 'l' is a link or a device"},
        {"device", {{"d", "", 020644}}, "the entry 'd' is a link or a device"},
        {"empty name", {{"", "x"}}, "an entry has an empty or broken name"},
        {"nul in name", {{std::string("a\0b", 3), "x"}}, "an entry has an empty or broken name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string zip = MakeZip(c.items);
        std::vector<CUpdateArchive::Entry> entries;
        std::string error;
        bool ok = CUpdateArchive::ReadDirectory(reinterpret_cast<const unsigned char*>(zip.data()), zip.size(),
                                                entries, error);
        // The reader's message is printed only when the outcome is not the expected one.
        EXPECT_EQ(ok, c.error == nullptr) << error;
        // Folder entries count too: the first case must yield three entries, "bin/" among them.
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(entries.size(), c.items.size());
    }
}

TEST(UpdateArchive, DirectoryReaderRefusesDamage)
{
    std::string good = MakeZip({{"a", "hello"}, {"b", "world", 0100644, true}});
    // Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the directory. One
    // byte too many at the end is refused as well.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the directory", good.substr(0, good.size() - 30)},
        {"trailing bytes", good + "x"},
        {"not a zip", std::string(100, 'z')},
    };
    for (const Case& c : cases) {
        std::vector<CUpdateArchive::Entry> entries;
        std::string error;
        EXPECT_FALSE(CUpdateArchive::ReadDirectory(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                                   c.bytes.size(), entries, error))
            << c.name;
    }
    // A local header offset past the data.
    std::string moved = good;
    // Counted from the end: the end record (22), the name "b" (1) and the fixed part of its
    // directory entry (46) lead to the start of that entry. Four bytes before it lies the second
    // lowest byte of the first entry's offset, which turns from 0 into 0x7F00, or 32512, in an
    // archive of under 250 bytes.
    moved[moved.size() - 22 - 1 - 46 - 4] = '\x7f';
    std::vector<CUpdateArchive::Entry> entries;
    std::string error;
    EXPECT_FALSE(CUpdateArchive::ReadDirectory(reinterpret_cast<const unsigned char*>(moved.data()), moved.size(),
                                               entries, error));
}

TEST(UpdateArchive, UnpacksIntoTheFolderOrWritesNothing)
{
    // The pattern repeats every 251 bytes, so a lost or doubled block of 4096 or 32768 bytes would
    // shift it and fail the comparison.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7) % 251);
    // "data/big" comes without an entry for "data", so the parent folder must be made on the way.
    // A bad entry anywhere in the directory stops everything before the first write, while a wrong
    // checksum fails the call with README already on disk.
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool unpacked;
        std::vector<std::string> tree;  // besides the archive
    } cases[] = {
        {"release",
         {{"bin/", "", 040755}, {"bin/run", "#!/bin/sh\n", 0100755}, {"data/big", big, 0100644, true},
          {"README", "text"}},
         true,
         {"README", "bin", "bin/run", "data", "data/big"}},
        {"refused after good entries", {{"README", "text"}, {"../escape", "evil"}}, false, {}},
        {"a link first", {{"l", "/tmp", 0120777}, {"l/x", "evil"}}, false, {}},
        {"the archive itself", {{"release.zip", "evil"}}, false, {}},
        {"bad checksum", {{"README", "text", 0100644, false, true}}, false, {"README"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is a folder inside the temporary one, so that "../escape" would land where
        // the test can see it.
        TempDir outside;
        std::filesystem::path folder = outside.Path() / "folder";
        std::filesystem::create_directory(folder);
        std::string zip = MakeZip(c.items);
        // The unnamed stream closes at the end of this statement, so the archive is complete on
        // disk before Unpack opens it.
        std::ofstream((folder / "release.zip").string(), std::ios::binary) << zip;
        std::string error;
        EXPECT_EQ(CUpdateArchive::Unpack((folder / "release.zip").string(), folder.string(), error), c.unpacked)
            << error;
        std::vector<std::string> tree = c.tree;
        tree.push_back("release.zip");
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(Tree(folder), tree);
        // The one more is "folder" itself: the release case has six names inside it and seven seen
        // from outside.
        EXPECT_EQ(Tree(outside.Path()).size(), tree.size() + 1);  // nothing beside the folder
        if (c.unpacked) {
            EXPECT_EQ(ReadFile(folder / "data/big"), big);
            auto executable = [](const std::filesystem::path& path) {
                return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec) !=
                       std::filesystem::perms::none;
            };
            // The modes 0100755 and 0100644 differ for the owner in this bit alone.
            EXPECT_TRUE(executable(folder / "bin/run"));
            EXPECT_FALSE(executable(folder / "README"));
        }
    }
}

}  // namespace
