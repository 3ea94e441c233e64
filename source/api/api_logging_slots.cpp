// The engine table's log entries, through which the GUI's debug log reaches the engine log file.
#include <ctime>
#include <string>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "core/log.h"

namespace api {

long OpenLogFile(const char* path)
{
    std::string file;
    if (path) {
        file = path;
    } else {
        time_t now = std::time(nullptr);
        tm local{};
        ::localtime_r(&now, &local);
        char name[64];
        std::snprintf(name, sizeof name, "logfile_%04d%02d%02d_%02d%02d%02d.txt", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        file = name;
    }
    Log::OpenFile(file, Log::Debug, Engine().applicationName.value_or(""));
    return 0;
}

long DisableLogging(void)
{
    Log::SetLevel(Log::None);
    return 0;
}

long WriteLog(const char* text)
{
    // Written as if from the table itself, so GUI lines are told apart from engine lines.
    if (text && Log::IsEnabled(Log::Debug))
        Log::Write(Log::Debug, "call_manager", 1851, text);
    return 0;
}

}  // namespace api
