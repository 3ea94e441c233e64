// The IAX2 side of the engine: accounts and calls over IAX2.
// (Start-up form: owns its event queue and the IAX2 socket; the protocol
// core, accounts and calls are not built yet, so every account and call
// operation finds no account or call of that handle.)
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "core/appl_event_queue.h"
#include "core/engine_types.h"

class Call;

// Built, started, shut down and destroyed by the engine's start and stop entries.
class IaxCallManager {
public:
    IaxCallManager(CallManagerCallbacks* callbacks, bool runThread);
    virtual ~IaxCallManager();

    // Opens the IAX2 socket on `port` (0 means 4569) or the next free ones;
    // when none binds, posts an error event and returns -2.
    int Start(uint16_t port);
    void Shutdown();

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    // The bound port, 0 while no socket is open.
    int GetPort() const { return m_port; }

    // The global IAX2 codec list (telephone-event is no IAX2 codec).
    virtual void AddCodec(int codecId);
    virtual void ClearCodecs();
    std::list<int> GetCodecs() const;

    // Accounts: the new handle, or -1 when none is made.
    virtual long AddUser(const char* userName, const char* password, const char* host, const char* context,
                         const char* displayName, const char* extra, int registrationInterval, bool matching);
    // Account and call operations: 0, or -2 when no IAX2 account or call has the handle.
    virtual long RemoveUser(uint64_t account);
    virtual long RegisterUser(uint64_t account);
    virtual long UnregisterUser(uint64_t account);
    virtual long SetUserFlag(uint64_t account, bool flag);
    virtual long SetUserDtmfMode(uint64_t account, int mode);
    virtual long SetUserRegisterExpiry(uint64_t account, int seconds);
    virtual long SetUserEncryption(uint64_t account, int value);
    virtual long AddUserCodec(uint64_t account, int codecId);
    virtual long ClearUserCodecs(uint64_t account);
    virtual long CallCreate(uint64_t account, const char* target, uint64_t* handleOut);
    virtual long CallRinging(uint64_t call);
    virtual long CallAccept(uint64_t call);
    virtual long CallReject(uint64_t call);
    virtual long CallHold(uint64_t call);
    virtual long CallUnhold(uint64_t call);
    virtual long CallTransfer(uint64_t call, const char* target);
    virtual long CallTransferAttended(uint64_t call, uint64_t otherCall);
    virtual long CallHangup(uint64_t call);
    virtual long CallSendDtmf(uint64_t call, int key);
    virtual long CallOpenRecording(uint64_t call, const char* fileName, int mode);
    virtual long CallStartRecording(uint64_t call);
    virtual long CallStopRecording(uint64_t call);
    virtual long CallCloseRecording(uint64_t call);
    // The table's reserved call entry: nothing behind it.
    long UnsupportedCallOperation(uint64_t call, int flag) const;

    // For local conferences: runs `work` on the IAX2 call of `handle` under
    // the lock that guards the manager's calls; false when there is none.
    bool WithMemberCall(uint64_t handle, const std::function<void(Call&)>& work);

private:
    ApplEventQueue m_eventQueue;
    mutable std::mutex m_codecMutex;
    std::list<int> m_codecs;
    bool m_runThread;
    int m_socket = -1;
    int m_port = 0;
};
