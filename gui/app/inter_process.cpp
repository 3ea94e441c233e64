// The single-instance channel's sockets and listener.
#include "app/inter_process.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/folders.h"

namespace {

// Only the user may reach the socket; the folder around it is private too.
constexpr mode_t kSocketFileMode = 0600;

// The address of `path`; false when its UTF-8 form and its zero byte do not fit.
bool FillAddress(const wxString& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    wxScopedCharBuffer utf8 = path.utf8_str();
    if (utf8.length() + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, utf8.data(), utf8.length());
    return true;
}

bool ConnectTo(int socket, const wxString& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return false;
    int result;
    do
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether the connected peer runs as our own user: another user let into the
// folder must not steer this instance.
bool PeerIsOwnUser(int connection)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// Reads until the peer closes or the buffer is full; the count, or -1 on an error.
ssize_t ReadMessage(int connection, char* buffer, size_t size)
{
    size_t total = 0;
    while (total < size) {
        ssize_t got = ::recv(connection, buffer + total, size - total, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return total > 0 ? static_cast<ssize_t>(total) : -1;
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

CInterProcess::CInterProcess() : wxThread(wxTHREAD_DETACHED) {}

CInterProcess::~CInterProcess()
{
    int socket = m_socket.exchange(-1);
    if (socket >= 0)
        ::close(socket);
    RemoveSocketFile();
}

bool CInterProcess::BuildPath(const wxString& name)
{
    m_path = GetSettingsFolder() + name;
    sockaddr_un address;
    if (FillAddress(m_path, address))
        return true;
    std::fprintf(stderr, "The single-instance socket path is too long for a socket address: %s\n",
                 static_cast<const char*>(m_path.utf8_str()));
    return false;
}

bool CInterProcess::StartServer(const wxString& name)
{
    if (name.empty() || !BuildPath(name))
        return false;
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    if (ConnectTo(socket, m_path)) {
        // Another instance listens.
        ::close(socket);
        return false;
    }
    // A file left by a run that ended without closing (a crash) answers nobody.
    ::unlink(m_path.utf8_str());
    sockaddr_un address;
    FillAddress(m_path, address);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(m_path.utf8_str(), kSocketFileMode) != 0 || ::listen(socket, kInterProcessBacklog) != 0) {
        ::close(socket);
        return false;
    }
    m_server = true;
    m_socket = socket;
    return true;
}

bool CInterProcess::Connect(const wxString& name)
{
    if (name.empty() || !BuildPath(name))
        return false;
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    if (!ConnectTo(socket, m_path)) {
        ::close(socket);
        return false;
    }
    m_socket = socket;
    return true;
}

bool CInterProcess::Send(const void* bytes, size_t length)
{
    int socket = m_socket;
    if (socket < 0)
        return false;
    // The listener reads until the end of the stream, so one message may take several sends.
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t sent = ::send(socket, next, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        next += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void CInterProcess::Close()
{
    // The file goes first: once the socket is closed the listener may end and
    // delete this object at any moment.
    RemoveSocketFile();
    int socket = m_socket.exchange(-1);
    if (socket >= 0) {
        // close() alone leaves a thread blocked in accept() asleep on Linux.
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }
}

void CInterProcess::RemoveSocketFile()
{
    if (m_server && !m_path.empty())
        ::unlink(m_path.utf8_str());
    m_server = false;
}

bool CInterProcess::Run(unsigned stackSize)
{
    if (Create(stackSize) != wxTHREAD_NO_ERROR || wxThread::Run() != wxTHREAD_NO_ERROR)
        return false;
    m_listening = true;
    return true;
}

wxThread::ExitCode CInterProcess::Entry()
{
    char buffer[kInterProcessMessageBytes];
    for (;;) {
        int listening = m_socket;
        if (listening < 0)
            break;
        std::memset(buffer, 0, sizeof buffer);
        int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (m_socket < 0)
                break;
            continue;
        }
        ssize_t length = PeerIsOwnUser(connection) ? ReadMessage(connection, buffer, sizeof buffer) : 0;
        ::close(connection);
        // The probe of a starting instance sends nothing.
        if (length > 0)
            OnData(buffer, static_cast<size_t>(length));
    }
    return nullptr;
}

bool CheckSingleInstance(CInterProcess* channel, const wxString& name, const wxString& commandLine,
                         bool* handedOver)
{
    *handedOver = false;
    if (channel->StartServer(name)) {
        // Without a listener start-up goes on; later starts are then not heard.
        channel->Run(kInterProcessStackSize);
        return true;
    }
    if (channel->Connect(name)) {
        const wxString text = commandLine.empty() ? wxString("show") : commandLine;
        wxScopedCharBuffer message = text.utf8_str();
        channel->Send(message.data(), message.length());
        channel->Close();
        *handedOver = true;
        return false;
    }
    std::fprintf(stderr, "The single-instance channel could not be set up at %s\n",
                 static_cast<const char*>(channel->GetPath().utf8_str()));
    return false;
}
