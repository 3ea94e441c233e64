// Keeps the descriptors of a test process out of the peers it starts.
#include "descriptor_hygiene.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>

void CloseDescriptorsOnExec()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    int own = ::dirfd(folder);
    while (struct dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || fd <= 2 || fd == own)
            continue;
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}
