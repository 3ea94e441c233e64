// Ports and folders for tests that open sockets or write files.
#pragma once

#include <filesystem>
#include <string>

// A port free for both UDP and TCP, below the ephemeral range, reserved for
// this test process (no other test running in parallel is handed it).
int FreeUdpPort();
int FreeTcpPort();
// The first of `count` consecutive UDP ports, all free and reserved; the first is even.
int FreeUdpPortBlock(int count);
// Whether tshark decodes traffic on `port` as another protocol than the test's
// by the port alone; the functions above never hand such a port out.
bool TsharkDecodesPortOtherwise(int port);
// The range the functions above hand ports out of, the last one excluded:
// below the kernel's ephemeral range (32768 and up), so a socket bound to
// port 0 anywhere never takes a port a test was handed.
inline constexpr int kFirstTestPort = 20000;
inline constexpr int kLastTestPort = 32000;

// The address floods of garbage come from (loopback answers on all of
// 127/8): captures of other tests running beside them leave it out.
inline constexpr const char* kFloodSourceAddress = "127.0.0.2";

// Whether some socket of this machine is bound to UDP `port` on 127.0.0.1 or
// on every address: how a test sees that a peer it started is listening.
bool UdpPortBound(int port);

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
