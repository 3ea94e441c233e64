// Reading and unpacking a release archive. Only what a release needs is
// supported: the classic ZIP layout with stored and deflated entries.
#include "web/update_archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

// Unpacks a ZIP file in two passes, so that a bad directory is found before anything is written.
// Unpack maps the archive into memory, and ReadDirectory finds the end record, walks the central
// directory and turns each record into a checked Entry. Only then does Unpack make the folders,
// open each target and let WriteEntry copy or inflate the mapped bytes into it. WriteEntry relies
// on the ranges and methods ReadDirectory has checked, so entries must not reach it from
// elsewhere. Each step reports failure by returning false with a reason in `error`.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// These three sizes cover only the fixed part of each record; names, extra fields and comments
// follow it and are added from the lengths stored inside.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The end record may be followed by a comment of up to this many bytes.
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x0001;
// The "made by" system whose external attributes hold a Unix mode.
constexpr unsigned kSystemUnix = 3;
// Octal file type bits of a Unix mode: 0100755 & 0170000 gives 0100000, a regular file, while a
// symbolic link's 0120777 gives 0120000, which matches neither type below.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeFolder = 0040000;
constexpr size_t kInflateChunk = 64 * 1024;
constexpr mode_t kFolderMode = 0755;

// ZIP numbers are little-endian and may sit at odd offsets, so they are put together byte by byte:
// 0x34 0x12 reads as 0x1234 on any host. The caller must have checked that the bytes exist.
uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p)
{
    // Each byte is widened to unsigned before shifting, since a high byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A name that stays inside the folder it is unpacked into.
bool IsSafeName(const std::string& name, std::string& error)
{
    // c_str() ends at the first NUL, so with one inside, the path opened would be shorter than the
    // name checked here.
    if (name.empty() || name.find('\0') != std::string::npos) {
        error = "an entry has an empty or broken name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
        error = "the entry '" + name + "' has an absolute path";
        return false;
    }
    // Both separators count: an archive made elsewhere may use either.
    size_t start = 0;
    // Only a whole component equal to ".." is refused: "a/../b" fails at its second part, while
    // "a..b" passes. The bound includes name.size() so that an empty last part, as in "bin/", is
    // visited too; `start` then steps past the end and the loop stops.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0) {
            error = "the entry '" + name + "' leads out of its folder";
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken. An
        // interrupted call is repeated, and a zero result counts as failure because repeating it
        // might never end.
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes the entry's bytes to `fd`, inflating them when needed; checks size and CRC.
bool WriteEntry(int fd, const unsigned char* data, const CUpdateArchive::Entry& entry, std::string& error)
{
    const unsigned char* input = data + entry.dataOffset;
    // With a null buffer crc32 returns its starting value, to which the later calls add.
    uLong crc = crc32(0, nullptr, 0);
    uint64_t produced = 0;
    if (entry.method == kMethodStored) {
        if (!WriteAll(fd, input, entry.compressedSize)) {
            error = "cannot write " + entry.name;
            return false;
        }
        // zlib takes at most 4 GiB a call; entries here are below that.
        crc = crc32(crc, input, static_cast<uInt>(entry.compressedSize));
        produced = entry.compressedSize;
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate data: ZIP entries carry no zlib header or
        // trailer, and with a positive value inflate would look for them.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            error = "cannot start inflating";
            return false;
        }
        // The cast only satisfies zlib's non-const pointer; inflate does not write to its input,
        // which is mapped read-only.
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(entry.compressedSize);
        std::vector<unsigned char> buffer(kInflateChunk);
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                break;
            size_t count = buffer.size() - stream.avail_out;
            if (count == 0 && result != Z_STREAM_END)
                break;  // no progress: the input ended early
            produced += count;
            // The total is compared before the chunk is written, so data that inflates past its
            // declared size is stopped early. For a size of 100000 the chunks are 65536 and 34464
            // bytes; a full second chunk would make 131072 and end the loop.
            if (produced > entry.size || !WriteAll(fd, buffer.data(), count)) {
                result = Z_DATA_ERROR;
                break;
            }
            crc = crc32(crc, buffer.data(), static_cast<uInt>(count));
        }
        // Failures inside the loop break rather than return, so that zlib's state is released here
        // on every path.
        inflateEnd(&stream);
        if (result != Z_STREAM_END) {
            error = "the data of " + entry.name + " is damaged";
            return false;
        }
    }
    // The length is compared as well as the CRC, which catches a stream that ends properly but too
    // soon. Both are known only after writing, so on failure the target already holds the bytes.
    if (produced != entry.size || crc != entry.crc) {
        error = "the data of " + entry.name + " does not match its checksum";
        return false;
    }
    return true;
}

// Makes every folder on the way to `name` (and `name` itself when it is one).
bool MakeFolders(const std::string& folder, const std::string& name, std::string& error)
{
    // Each "/" ends one folder, parents first: "bin/lib/x" makes "bin" and then "bin/lib", but
    // never "x". The destination folder itself is not made and must exist.
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
        std::string path = folder + "/" + name.substr(0, at);
        // Entries often share parents, so a path that already exists is not an error.
        if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + path;
            return false;
        }
    }
    return true;
}

// The archive mapped read-only for the length of one unpack.
class MappedFile {
public:
    // Does not throw or report why it failed: if opening, checking or mapping fails, Data() stays
    // null, and that is what the caller must test.
    explicit MappedFile(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return;
        struct stat info {};
        // An empty file is left out because mmap refuses a length of zero.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            // The mapping stays valid after the descriptor is closed, so only the address and size
            // need keeping.
            void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(map);
                m_size = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace

bool CUpdateArchive::ReadDirectory(const unsigned char* data, size_t size, std::vector<Entry>& entries,
                                   std::string& error)
{
    entries.clear();
    if (size < kEndSize) {
        error = "not a ZIP archive";
        return false;
    }
    // The end record is the last one whose comment reaches the archive's end.
    size_t end = size - kEndSize + 1;
    size_t lowest = size - kEndSize > kMaxCommentSize ? size - kEndSize - kMaxCommentSize : 0;
    bool found = false;
    while (end-- > lowest) {
        // The signature may also occur by chance inside a comment, so the comment length must fit
        // exactly: in 100 bytes, a record at 70 with an 8-byte comment gives 70 + 22 + 8 = 100.
        if (Read32(data + end) == kEndSignature && end + kEndSize + Read16(data + end + 20) == size) {
            found = true;
            break;
        }
    }
    if (!found) {
        error = "not a ZIP archive";
        return false;
    }
    const unsigned char* record = data + end;
    uint16_t count = Read16(record + 10);
    uint32_t directorySize = Read32(record + 12);
    uint32_t directoryOffset = Read32(record + 16);
    if (Read16(record + 4) != 0 || Read16(record + 6) != 0 || Read16(record + 8) != count) {
        error = "archives spread over several disks are not supported";
        return false;
    }
    // All bits set is the classic format's mark that the real value is in a ZIP64 record.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        error = "ZIP64 archives are not supported";
        return false;
    }
    // The sum is made in 64 bits, as two 32-bit values could wrap and appear to fit.
    if (static_cast<uint64_t>(directoryOffset) + directorySize > end) {
        error = "the archive's directory lies outside it";
        return false;
    }
    size_t at = directoryOffset;
    size_t directoryEnd = directoryOffset + directorySize;
    for (uint16_t i = 0; i < count; ++i) {
        // The range is tested first, so the signature is read only when a whole fixed record is
        // there.
        if (at + kCentralSize > directoryEnd || Read32(data + at) != kCentralSignature) {
            error = "the archive's directory is damaged";
            return false;
        }
        const unsigned char* central = data + at;
        size_t nameLength = Read16(central + 28);
        size_t extraLength = Read16(central + 30);
        size_t commentLength = Read16(central + 32);
        if (at + kCentralSize + nameLength + extraLength + commentLength > directoryEnd) {
            error = "the archive's directory is damaged";
            return false;
        }
        Entry entry;
        entry.name.assign(reinterpret_cast<const char*>(central + kCentralSize), nameLength);
        unsigned system = Read16(central + 4) >> 8;
        uint16_t flags = Read16(central + 8);
        entry.method = Read16(central + 10);
        entry.crc = Read32(central + 16);
        entry.compressedSize = Read32(central + 20);
        entry.size = Read32(central + 24);
        // The upper half of the external attributes holds the Unix mode; it is used below only
        // when the "made by" system is Unix.
        uint32_t mode = Read32(central + 38) >> 16;
        uint32_t localOffset = Read32(central + 42);
        at += kCentralSize + nameLength + extraLength + commentLength;

        if (!IsSafeName(entry.name, error))
            return false;
        if (system == kSystemUnix) {
            uint32_t type = mode & kTypeMask;
            // A type of zero is accepted, as an archiver may store permissions without a type.
            if (type != 0 && type != kTypeFile && type != kTypeFolder) {
                error = "the entry '" + entry.name + "' is a link or a device";
                return false;
            }
            entry.executable = (mode & 0100) != 0;
        }
        if (flags & kFlagEncrypted) {
            error = "the entry '" + entry.name + "' is encrypted";
            return false;
        }
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            error = "the entry '" + entry.name + "' uses an unsupported compression";
            return false;
        }
        if (entry.method == kMethodStored && entry.compressedSize != entry.size) {
            error = "the entry '" + entry.name + "' has inconsistent sizes";
            return false;
        }
        // Local headers must lie before the directory, and this test also keeps the signature read
        // within the archive.
        if (static_cast<uint64_t>(localOffset) + kLocalSize > directoryOffset ||
            Read32(data + localOffset) != kLocalSignature) {
            error = "the entry '" + entry.name + "' has no local header";
            return false;
        }
        const unsigned char* local = data + localOffset;
        // The name and extra lengths come from the local header because its extra field may differ
        // from the directory's. A header at 0 with a 5-byte name and 28 extra bytes puts the data
        // at 30 + 5 + 28 = 63.
        entry.dataOffset = static_cast<uint64_t>(localOffset) + kLocalSize + Read16(local + 26) + Read16(local + 28);
        if (entry.dataOffset + entry.compressedSize > directoryOffset) {
            error = "the data of '" + entry.name + "' lies outside the archive";
            return false;
        }
        // After a later failure the vector still holds the entries accepted so far, so callers
        // must not use it when false is returned.
        entries.push_back(std::move(entry));
    }
    return true;
}

bool CUpdateArchive::Unpack(const std::string& path, const std::string& folder, std::string& error)
{
    MappedFile archive(path);
    if (!archive.Data()) {
        error = "cannot read the archive";
        return false;
    }
    std::vector<Entry> entries;
    if (!ReadDirectory(archive.Data(), archive.Size(), entries, error))
        return false;
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string ownName = path.substr(path.rfind('/') + 1);
    // A loop of its own, so the refusal comes before the first file is touched.
    for (const Entry& entry : entries) {
        // Writing it would overwrite the archive while it is read.
        if (entry.name == ownName) {
            error = "the entry '" + entry.name + "' would replace the archive itself";
            return false;
        }
    }
    for (const Entry& entry : entries) {
        if (!MakeFolders(folder, entry.name, error))
            return false;
        if (entry.IsFolder())
            continue;
        std::string target = folder + "/" + entry.name;
        // Of the stored mode only the owner's execute bit counts; bits such as set-user-ID are not
        // carried over.
        mode_t mode = entry.executable ? 0755 : 0644;
        // O_NOFOLLOW makes the open fail when the target is a symbolic link, rather than writing
        // to the file it points to.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            error = "cannot write " + target + ": " + std::strerror(errno);
            return false;
        }
        bool written = WriteEntry(fd, archive.Data(), entry, error);
        // Some file systems report a failed write only at close. Closing comes first in the
        // condition so that it always happens, and an earlier reason in `error` is kept.
        if (::close(fd) != 0 && written) {
            error = "cannot write " + target;
            written = false;
        }
        if (!written)
            return false;
    }
    return true;
}
