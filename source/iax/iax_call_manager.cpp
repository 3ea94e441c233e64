// The IAX2 side of the engine (start-up form).
#include "iax/iax_call_manager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codecs/audio_codecs.h"
#include "core/log.h"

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

void IaxCallManager::AddCodec(int codecId)
{
    if (codecId == CODEC_TELEPHONE_EVENT)
        return;
    std::lock_guard<std::mutex> lock(m_codecMutex);
    m_codecs.push_back(codecId);
}

void IaxCallManager::ClearCodecs()
{
    std::lock_guard<std::mutex> lock(m_codecMutex);
    m_codecs.clear();
}

std::list<int> IaxCallManager::GetCodecs() const
{
    std::lock_guard<std::mutex> lock(m_codecMutex);
    return m_codecs;
}

// Until the IAX2 accounts and calls exist, no handle names one of them.

long IaxCallManager::AddUser(const char*, const char*, const char*, const char*, const char*, const char*, int, bool)
{
    return -1;
}

long IaxCallManager::RemoveUser(uint64_t)
{
    return -2;
}

long IaxCallManager::RegisterUser(uint64_t)
{
    return -2;
}

long IaxCallManager::UnregisterUser(uint64_t)
{
    return -2;
}

long IaxCallManager::SetUserFlag(uint64_t, bool)
{
    return -2;
}

long IaxCallManager::SetUserDtmfMode(uint64_t, int)
{
    return -2;
}

long IaxCallManager::SetUserRegisterExpiry(uint64_t, int)
{
    return -2;
}

long IaxCallManager::SetUserEncryption(uint64_t, int)
{
    return -2;
}

long IaxCallManager::AddUserCodec(uint64_t, int)
{
    return -2;
}

long IaxCallManager::ClearUserCodecs(uint64_t)
{
    return -2;
}

long IaxCallManager::CallCreate(uint64_t, const char*, uint64_t*)
{
    return -2;
}

long IaxCallManager::CallRinging(uint64_t)
{
    return -2;
}

long IaxCallManager::CallAccept(uint64_t)
{
    return -2;
}

long IaxCallManager::CallReject(uint64_t)
{
    return -2;
}

long IaxCallManager::CallHold(uint64_t)
{
    return -2;
}

long IaxCallManager::CallUnhold(uint64_t)
{
    return -2;
}

long IaxCallManager::CallTransfer(uint64_t, const char*)
{
    return -2;
}

long IaxCallManager::CallTransferAttended(uint64_t, uint64_t)
{
    return -2;
}

long IaxCallManager::CallHangup(uint64_t)
{
    return -2;
}

long IaxCallManager::CallSendDtmf(uint64_t, int)
{
    return -2;
}

long IaxCallManager::CallOpenRecording(uint64_t, const char*, int)
{
    return -2;
}

long IaxCallManager::CallStartRecording(uint64_t)
{
    return -2;
}

long IaxCallManager::CallStopRecording(uint64_t)
{
    return -2;
}

long IaxCallManager::CallCloseRecording(uint64_t)
{
    return -2;
}

long IaxCallManager::UnsupportedCallOperation(uint64_t, int) const
{
    return -2;
}

bool IaxCallManager::WithMemberCall(uint64_t, const std::function<void(Call&)>&)
{
    return false;  // no IAX2 calls yet
}
