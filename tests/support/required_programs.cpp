// The outside programs tests run and the Debian packages that hold them.
#include "required_programs.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Where the name of a program differs from its package, or a package holds several.
const std::map<std::string, std::string>& Packages()
{
    // Built on the first call and kept for the rest of the run. A program that is not listed still
    // gets an answer, from the fallback in PackageOf.
    static const std::map<std::string, std::string> packages = {
        {"kamailio", "kamailio"},  {"kamcmd", "kamailio"},      {"baresip", "baresip-core"},
        {"sipp", "sip-tester"},    {"tshark", "tshark"},        {"turnserver", "coturn"},
        {"espeak-ng", "espeak-ng"}, {"sox", "sox"},             {"soxi", "sox"},
        {"openssl", "openssl"},    {"ss", "iproute2"},          {"Xvfb", "xvfb"},
        {"unzip", "unzip"},        {"python3", "python3"},      {"tiffinfo", "libtiff-tools"},
        {"tiffcp", "libtiff-tools"}, {"aplay", "alsa-utils"},   {"timeout", "coreutils"},
        {"openbox", "openbox"},    {"xdotool", "xdotool"},      {"xprop", "x11-utils"},
        {"xwininfo", "x11-utils"},
    };
    return packages;
}

// The same search execvp does, without a shell.
bool InPath(const std::string& program)
{
    // A name with a slash is a path already: "./tool" is tested as it stands and PATH is not
    // consulted.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // Without PATH in the environment, these three folders are searched instead.
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry means the current folder: "/usr/bin::/bin" splits into "/usr/bin", "" and
        // "/bin", and the middle one is tried as "./" plus the name.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string MissingSentence(const std::string& program)
{
    return program + " is missing: install the Debian package " + PackageOf(program) +
           " (scripts/install-deps.sh installs it)";
}

}  // namespace

std::string PackageOf(const std::string& program)
{
    auto found = Packages().find(program);
    // "sipp" gives "sip-tester" from the table, while an unlisted name is returned unchanged as
    // its own package.
    return found != Packages().end() ? found->second : program;
}

std::string MissingPrograms(std::initializer_list<std::string> programs)
{
    std::string text;
    for (const std::string& program : programs) {
        if (InPath(program))
            continue;
        // The separator goes in only between sentences, so the text stays empty when nothing is
        // missing, which REQUIRE_PROGRAMS takes as leave to go on.
        if (!text.empty())
            text += "; ";
        text += MissingSentence(program);
    }
    return text;
}

bool SkipMissingPeersOnPurpose()
{
    // Just the exact value "1" turns skipping on; unset, empty, "0" or "true" leave a missing
    // program a failure.
    const char* value = std::getenv(kSkipMissingPeersSwitch);
    return value && std::string(value) == "1";
}

bool ExpectProgram(const std::string& program)
{
    if (InPath(program))
        return true;
    // ADD_FAILURE records the failure and carries on, unlike FAIL, which cannot be used in a
    // function returning bool. The caller has to stop by itself on false.
    ADD_FAILURE() << MissingSentence(program);
    return false;
}
