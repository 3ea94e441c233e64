// Shell commands of the tests.
#include "run_shell.h"

#include <array>
#include <cstdio>

// Collects a command's output from a pipe until it closes, and returns the same empty string for a
// pipe that cannot be opened as for a silent command.
std::string RunShell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    ::pclose(pipe);
    return out;
}
