// Whole files read by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The bytes of the file at `path` as they are on disk; empty when it is
// missing or cannot be read, so a test compares it with what it expected.
std::string ReadFile(const std::filesystem::path& path);
// The same bytes, unsigned, for tests that take the file apart.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
