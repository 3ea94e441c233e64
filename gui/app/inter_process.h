// The single-instance channel: a UNIX-domain stream socket in the per-user
// settings folder on which the first instance listens and to which later
// starts hand their command line.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <cstddef>

// The most a message may carry; the rest of a longer one is not read.
inline constexpr size_t kInterProcessMessageBytes = 1024;
// Backlog of the listening socket: starts that overlap are few.
inline constexpr int kInterProcessBacklog = 5;
// The listener only accepts, reads and posts.
inline constexpr unsigned kInterProcessStackSize = 65536;

// A detached thread object. The GUI thread sets it up, sends and closes it;
// the listener thread (Entry) accepts and reads. The socket descriptor is the
// only state both use (atomic); the path and the server flag are written
// before the listener starts and by Close, after which the listener only
// sees the closed socket and ends.
class CInterProcess : public wxThread {
public:
    CInterProcess();
    ~CInterProcess() override;

    // Becomes the listening end on the settings folder's `name`. False for an
    // empty name, a path too long for a socket address, another instance
    // already listening, or a socket, bind or listen that failed.
    bool StartServer(const wxString& name);
    // Connects to the listener on `name`; false when nobody listens there.
    bool Connect(const wxString& name);
    // One message on the connected socket; false without a socket or when the send fails.
    bool Send(const void* bytes, size_t length);
    // For the listening end removes its file, then wakes a listener blocked
    // in accept (shutdown) and closes the socket. A running listener then
    // ends and deletes the object: it must not be touched afterwards.
    void Close();
    // Starts the listener. From then on the thread owns the object and deletes
    // it when the listener ends; false when the thread cannot be made (the
    // object stays its creator's).
    bool Run(unsigned stackSize);
    bool IsListening() const { return m_listening; }

    const wxString& GetPath() const { return m_path; }
    bool IsServer() const { return m_server; }

protected:
    ExitCode Entry() override;
    // A message from another instance; listener thread.
    virtual void OnData(const char* bytes, size_t length) = 0;

private:
    // Fills m_path; false, with a line on stderr, when it does not fit a socket address.
    bool BuildPath(const wxString& name);
    void RemoveSocketFile();

    wxString m_path;
    std::atomic<int> m_socket{-1};
    bool m_server = false;
    bool m_listening = false;
};

// The start-up check: true when this process is the first instance and its
// listener runs; false when another instance took the command line (then
// *handedOver is true) or the channel could not be set up (a line on stderr).
bool CheckSingleInstance(CInterProcess* channel, const wxString& name, const wxString& commandLine,
                         bool* handedOver);
