// The engine's logger.
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

// Formats log records, masks credentials in them and hands them to a sink, a file or both. Write
// is the centre: it checks the level, builds the record, passes the text through Scrub and
// delivers the result under g_mutex. The level is an atomic outside that mutex, so a disabled
// message costs one load and no lock. OpenFile, CloseFile and SetSink swap the destinations under
// the same mutex, so a record never meets a half-changed one.
std::atomic<Log::Level> Log::s_level{Log::None};

namespace {

// Guards everything below.
std::mutex g_mutex;
FILE* g_file = nullptr;
std::string g_path;
std::string g_applicationName;
// May be empty; Write tests it before the call.
Log::Sink g_sink;

// The result points into `file`, so it is valid only as long as that text. "source/core/log.cpp"
// gives "log"; null gives an empty name.
std::string_view BaseName(const char* file)
{
    std::string_view name(file ? file : "");
    if (auto slash = name.find_last_of('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // Searched after the folders are gone, so a dot in a folder name can't cut the result short.
    if (auto dot = name.find_last_of('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    return name;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// One line of text without its line break.
void ScrubLine(std::string_view line, std::string& out)
{
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t'))
        ++lead;
    std::string_view rest = line.substr(lead);
    for (std::string_view header : {"Authorization:", "Proxy-Authorization:"}) {
        if (StartsWithNoCase(rest, header)) {
            // Keeps the indent and the header name as written and drops the rest of the line,
            // whatever the scheme.
            out.append(line.substr(0, lead + header.size()));
            out.append(" <hidden>");
            return;
        }
    }
    // SDES keys: "inline:" followed by base64 up to '|', blank or the end.
    size_t pos = 0;
    while (true) {
        size_t hit = line.find("inline:", pos);
        if (hit == std::string_view::npos) {
            out.append(line.substr(pos));
            return;
        }
        // Skips the 7 characters of "inline:" so that they are copied and the key after them is
        // not. "inline:AbCd|2^20" becomes "inline:<hidden>|2^20"; the loop then looks for further
        // keys in the same line.
        hit += 7;
        out.append(line.substr(pos, hit - pos));
        out.append("<hidden>");
        pos = hit;
        while (pos < line.size() && line[pos] != '|' && line[pos] != ' ' && line[pos] != '\t' && line[pos] != ';')
            ++pos;
    }
}

}  // namespace

const char* Log::LevelName(Level level)
{
    switch (level) {
    case Crit: return "CRIT";
    case Err: return "ERR";
    case Warning: return "WARNING";
    case Info: return "INFO";
    case Debug: return "DEBUG";
    case Stack: return "STACK";
    case None: break;
    }
    return "NONE";
}

bool Log::OpenFile(const std::string& path, Level level, const std::string& applicationName)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A file left from an earlier run may have wider rights; the log is private.
    ::fchmod(fd, 0600);
    // From here the stream owns the descriptor, so fclose closes both; after a failure the
    // descriptor must be closed by hand.
    FILE* file = ::fdopen(fd, "a");
    if (!file) {
        ::close(fd);
        return false;
    }
    // Taken once the new file is ready, so the early returns leave the old destination untouched.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    g_file = file;
    g_path = path;
    g_applicationName = applicationName;
    SetLevel(level);
    return true;
}

void Log::CloseFile()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    // Cleared because Write tests this pointer; the level, the application name and the sink stay
    // as they are.
    g_file = nullptr;
    g_path.clear();
}

std::string Log::FilePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_path;
}

void Log::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

void Log::Write(Level level, const char* file, int line, std::string_view text)
{
    if (!IsEnabled(level))
        return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));

    // Held until the record is delivered, which keeps records whole and in one order for sink and
    // file.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string record;
    record.reserve(text.size() + 96);
    record.append(LevelName(level)).append(" | ").append(stamp).append(" | ").append(g_applicationName);
    record.append(" | ").append(std::to_string(static_cast<long>(::syscall(SYS_gettid))));
    record.append(" | ").append(BaseName(file)).append(":").append(std::to_string(line)).append(" | ");
    record.append(Scrub(text));
    // Runs with g_mutex held, and the mutex is not recursive: a sink must not log or call SetSink,
    // OpenFile, CloseFile or FilePath.
    if (g_sink)
        g_sink(level, record);
    if (g_file) {
        record.push_back('\n');
        std::fwrite(record.data(), 1, record.size(), g_file);
        // Pushes each record out of the stdio buffer, so that it isn't lost if the process dies.
        std::fflush(g_file);
    }
}

std::string Log::Scrub(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    // Equality is allowed so that a text ending in a line break still passes once more with an
    // empty rest and leaves through the break.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            ScrubLine(text.substr(start), out);
            break;
        }
        ScrubLine(text.substr(start, end - start), out);
        // Copies the break itself; "\r\n" is handled as two breaks with an empty line between
        // them.
        out.push_back(text[end]);
        start = end + 1;
    }
    return out;
}
