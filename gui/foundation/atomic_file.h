// Replacing a file in one step, so a crash or a full disk never leaves it truncated.
#pragma once

#include <string>
#include <string_view>

// Mode of every settings file we write: they may hold stored passwords.
inline constexpr int kSettingsFileMode = 0600;

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`. On failure the previous file is left as it was and
// the temporary file removed; `error` says why. Any thread.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, int mode, std::string* error = nullptr);
// Reads the whole regular file at `path`; false when there is none or it cannot be read. Any thread.
bool ReadWholeFile(const std::string& path, std::string& bytes);
