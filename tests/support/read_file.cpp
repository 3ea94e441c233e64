// Whole files read by the tests.
#include "read_file.h"

#include <fstream>
#include <iterator>

// Both readers go through one binary stream, the byte version copying the string, so a file that
// fails to open gives either an empty result.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
