// Replacing a file in one step.
#include "foundation/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string* error, const char* step, int code)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(code);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, int mode, std::string* error)
{
    // Same folder as the target, so the rename never crosses file systems.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "create", errno);
    auto abandon = [&](const char* step) {
        int code = errno;
        ::close(fd);
        ::unlink(name.data());
        return Fail(error, step, code);
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return abandon("chmod");
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return abandon("write");
        }
        written += static_cast<size_t>(got);
    }
    if (::fsync(fd) != 0)
        return abandon("flush");
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(name.data());
        return Fail(error, "close", code);
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(name.data());
        return Fail(error, "rename", code);
    }
    // The rename itself reaches the disk with the folder's entry.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return true;
}
