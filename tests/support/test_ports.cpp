// Ports and folders for tests that open sockets or write files.
#include "test_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Ports of the test range that tshark decodes as some other protocol by the port
// alone, before SIP's heuristic gets a look: a REGISTER to a peer on 27950
// reads as Quake 3 in the capture and no "sip.Method" filter finds it. Tests
// never take them. From `tshark -G decodes` (Wireshark 4.0), UDP and TCP.
struct PortRange {
    int first;
    int last;
};
constexpr PortRange kPortsTsharkDecodesOtherwise[] = {
    {20000, 20000}, {20256, 20256}, {20561, 20561}, {21064, 21064}, {22222, 22222}, {23272, 23272},
    {24576, 24577}, {24800, 24800}, {25826, 25826}, {26000, 26000}, {27017, 27017}, {27036, 27036},
    {27500, 27500}, {27910, 27910}, {27950, 27953}, {27960, 27963}, {29418, 29418}, {30000, 30200},
};

bool Bindable(int type, int port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A lock file per port keeps the tests that ctest runs in parallel apart. Held
// until the test process ends (the descriptors are never closed).
bool Reserve(int port)
{
    static std::mutex mutex;
    static std::set<int> mine;
    std::lock_guard<std::mutex> lock(mutex);
    if (mine.count(port))
        return false;
    const std::string folder = "/tmp/kq-test-ports";
    ::mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/" + std::to_string(port);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    mine.insert(port);
    return true;
}

int FreePort()
{
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(kFirstTestPort, kLastTestPort - 1);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        int port = pick(random);
        if (TsharkDecodesPortOtherwise(port))
            continue;
        // Both protocols: SIP peers listen on UDP and TCP at the same port.
        if (Bindable(SOCK_DGRAM, port) && Bindable(SOCK_STREAM, port) && Reserve(port))
            return port;
    }
    throw std::runtime_error("no free test port");
}

// Reserves `count` ports from `first` on, all or none.
bool ReserveBlock(int first, int count)
{
    for (int port = first; port < first + count; ++port)
        if (TsharkDecodesPortOtherwise(port) || !Bindable(SOCK_DGRAM, port) || !Reserve(port))
            return false;
    return true;
}

}  // namespace

bool TsharkDecodesPortOtherwise(int port)
{
    for (const PortRange& range : kPortsTsharkDecodesOtherwise)
        if (port >= range.first && port <= range.last)
            return true;
    return false;
}

int FreeUdpPortBlock(int count)
{
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(kFirstTestPort / 2, (kLastTestPort - count) / 2 - 1);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int first = 2 * pick(random);
        // A block that fails half-way keeps what it reserved: those ports
        // simply stay out of every other test's way.
        if (ReserveBlock(first, count))
            return first;
    }
    throw std::runtime_error("no free block of test ports");
}

int FreeUdpPort()
{
    return FreePort();
}

int FreeTcpPort()
{
    return FreePort();
}

bool UdpPortBound(int port)
{
    // Lines of "sl local_address rem_address ...", addresses as hex "0100007F:13C4".
    std::ifstream table("/proc/net/udp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local == std::string("0100007F") + wanted || local == std::string("00000000") + wanted)
            return true;
    }
    return false;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kqtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
