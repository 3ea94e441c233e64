// Ports and folders for tests that open sockets or write files.
#pragma once

#include <filesystem>
#include <string>

// A UDP (or TCP) port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort();
int FreeTcpPort();

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
