// A downloaded release archive (ZIP): its directory read and checked, and its files unpacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pure functions over bytes and one folder; any thread.
class CUpdateArchive {
public:
    struct Entry {
        std::string name;  // as stored, "/" separated; a folder ends with "/"
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t dataOffset = 0;  // of the entry's bytes, past its local header
        bool executable = false;
        bool IsFolder() const { return !name.empty() && name.back() == '/'; }
    };

    // The stored or deflated entries a release is made of: their names stay
    // inside the folder (no absolute path, no "..", no drive), none is a link
    // or a device, and every byte range lies within the archive. False with
    // the reason in `error` for anything else; nothing is written.
    static bool ReadDirectory(const unsigned char* data, size_t size, std::vector<Entry>& entries,
                              std::string& error);
    // Unpacks the archive at `path` into `folder` (overwriting files of the
    // same names) once its whole directory passed ReadDirectory. False with the
    // reason in `error`; a refused archive writes nothing at all.
    static bool Unpack(const std::string& path, const std::string& folder, std::string& error);
};
