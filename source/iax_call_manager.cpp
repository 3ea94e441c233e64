// The IAX2 side of the engine (start-up form).
#include "iax_call_manager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.h"

namespace {
constexpr uint16_t kDefaultIaxPort = 4569;
}  // namespace

IaxCallManager::IaxCallManager(CallManagerCallbacks* callbacks, bool runThread)
    : m_eventQueue(callbacks), m_runThread(runThread)
{
}

IaxCallManager::~IaxCallManager()
{
    Shutdown();
}

int IaxCallManager::Start(uint16_t port)
{
    int first = port == 0 ? kDefaultIaxPort : port;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int bound = -1;
    if (fd >= 0) {
        // Upwards from the requested port until one binds; past 65535 there is none.
        for (int candidate = first; candidate <= 65535; ++candidate) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(static_cast<uint16_t>(candidate));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                bound = candidate;
                break;
            }
            KQ_WARNING("Start: bind " << candidate << ": " << std::strerror(errno));
        }
    }
    if (bound <= 0) {
        if (fd >= 0)
            ::close(fd);
        auto* record = new sMessageData_tag{};
        record->type = EVENT_ERROR;
        record->a1 = cell::Pair(0, 0);
        record->a2 = cell::Text("Cannot create socket or cannot bind it to port");
        m_eventQueue.PostMessage(record);
        return -2;
    }
    m_socket = fd;
    m_port = bound;
    KQ_INFO("Start: IAX2 socket bound to port " << bound);
    return m_runThread ? 0 : -2;
}

void IaxCallManager::Shutdown()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_port = 0;
}
