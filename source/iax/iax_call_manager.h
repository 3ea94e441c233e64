// The IAX2 side of the engine: its accounts and calls, the IAX thread that
// polls the protocol core, and every account and call operation of the
// engine table that reaches IAX2.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "call/c_error_description.h"
#include "core/appl_event_queue.h"
#include "core/engine_types.h"

class Call;
class IaxCall;
class IaxUser;
struct iax2_event;
struct iax2_session;

// Threads: the engine table's operations and the event pump run on the GUI
// thread; the IAX thread runs RunOnce (ProcessEvents, RefreshRegistrations)
// and sleeps on the socket and its wake-up until the next entry is due;
// voice-stream threads enter the core on their own. Locks, always taken in
// this order: m_usersMutex (m_users and every account's state), m_codecsMutex
// (m_codecs, m_preferredFormat), m_callsMutex (both call maps and every call),
// then innermost the core lock, held for one core call at a time. An
// operation that holds only m_callsMutex never takes m_usersMutex.
// m_eventQueue locks itself.
class IaxCallManager : public CErrorDescription {
public:
    // Registrations are checked at most this often (and first this long
    // after the start): a refresh that could not be sent is tried again at
    // this pace, and a due one goes out at most this late.
    static constexpr int kRefreshCheckMs = 500;
    // Shut-down gives the hang-ups and releases it sent this long to go out
    // and be answered while the IAX thread still runs.
    static constexpr int kShutdownGraceMs = 300;
    // The refresh interval of every IAX2 account, configured or made for a call.
    static constexpr int kRefreshInterval = 60;
    // One ProcessEvents handles at most this many datagrams and due entries,
    // so that a flood cannot keep the IAX thread from its other work.
    static constexpr int kMaxPollsPerPass = 1024;
    // The registration error of a request that could not be sent, and its state.
    static constexpr int kRequestNotSentCode = 41;
    static constexpr int kRegistering = 1;

    // Starts nothing; `runThread` allows Start to start the IAX thread.
    IaxCallManager(CallManagerCallbacks* callbacks, bool runThread);
    // Shuts down as Shutdown does.
    virtual ~IaxCallManager();
    IaxCallManager(const IaxCallManager&) = delete;
    IaxCallManager& operator=(const IaxCallManager&) = delete;

    // Opens the IAX2 socket on `port` (0 means 4569) or the next free ones,
    // then starts the IAX thread. 0 with the thread running; -2 otherwise
    // (no socket: an error event is posted).
    int Start(uint16_t port);
    // Hangs up every call, unregisters and removes every account, stops the
    // thread and closes the socket; a second call finds nothing to do.
    void Shutdown();

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    // The bound port, 0 while no socket is open.
    int GetPort() const { return m_port > 0 ? m_port : 0; }

    // One pass of the IAX thread, without its wait: the core's events, and
    // the registration check when it is due. Returns how many milliseconds
    // the thread may sleep before anything is due (-1: until woken).
    int RunOnce();
    // Handles every event the core has ready, without waiting.
    void ProcessEvents();
    // Re-registers every registered account whose interval has passed.
    void RefreshRegistrations();

    // The global IAX2 codec list (telephone-event is no IAX2 codec); the
    // first codec added to an empty list becomes the preferred format.
    virtual void AddCodec(int codecId);
    void AddCodecs(const std::list<int>& codecIds);
    virtual void ClearCodecs();
    std::list<int> GetCodecs() const;
    uint32_t GetGlobalPreferredFormat() const;

    // The new account's handle; -1 when a text is null (no handle is taken).
    // Accounts of the engine table are configured; the stand-in account of
    // an incoming call to an unknown number is not.
    virtual long AddUser(const char* userName, const char* password, const char* host, const char* context,
                         const char* displayName, const char* phoneText, int refreshInterval, bool configured);
    // Account and call operations: 0, or -2 for an unknown handle or a failure.
    virtual long RemoveUser(uint64_t account);
    virtual long RegisterUser(uint64_t account);
    virtual long UnregisterUser(uint64_t account);
    virtual long SetUserFlag(uint64_t account, bool flag);
    virtual long SetUserDtmfMode(uint64_t account, int mode);
    virtual long SetUserRegisterExpiry(uint64_t account, int seconds);
    // 1 makes the account's calls ask for encryption; any other value stops that.
    virtual long SetUserEncryption(uint64_t account, int value);
    virtual long AddUserCodec(uint64_t account, int codecId);
    virtual long ClearUserCodecs(uint64_t account);
    // IP type of service of the IAX2 socket: the DSCP shifted left by 2.
    // The setsockopt result; a negative DSCP is ignored and returned.
    virtual long SetDscp(int dscp);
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

    // For the conference manager: the call, or null (takes m_callsMutex).
    IaxCall* GetCall(uint64_t handle);
    bool UserHasCalls(uint64_t account);

    // Tests and diagnostics (each takes its mutex for the look-up only; what
    // it returns is for the caller that holds no other lock).
    size_t UserCount() const;
    size_t CallCount() const;
    // Runs `work` on the account or call of `handle` under the mutex that
    // guards it; false when there is none.
    template <class Work>
    bool WithUser(uint64_t handle, Work&& work)
    {
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        IaxUser* user = FindUser(handle);
        if (user)
            work(*user);
        return user != nullptr;
    }
    template <class Work>
    bool WithCall(uint64_t handle, Work&& work)
    {
        std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
        IaxCall* call = FindCall(handle);
        if (call)
            work(*call);
        return call != nullptr;
    }

    // For local conferences: runs `work` on the IAX2 call of `handle` under
    // the lock that guards the manager's calls; false when there is none.
    bool WithMemberCall(uint64_t handle, const std::function<void(Call&)>& work);

private:
    // Look-ups; the caller holds the mutex named.
    IaxUser* FindUser(uint64_t handle) const;                  // users
    IaxUser* FindUserByName(const char* name) const;           // users
    IaxUser* FindUserBySession(const iax2_session* s) const;   // users
    IaxCall* FindCall(uint64_t handle) const;                  // calls
    IaxCall* FindCallBySession(const iax2_session* s) const;   // calls
    // An engine operation that is one call's own: `op` with `args` on the
    // call of `handle`, under the calls mutex; -2 when there is none.
    template <class Op, class... Args>
    long ForwardToCall(uint64_t handle, Op op, Args... args);
    // The other leg of the transfer `call` is in (the last one found), or null (calls held).
    IaxCall* OtherTransferLeg(const IaxCall& call) const;

    // Capability mask and preferred format of an account's calls (users held).
    uint32_t GetCapabilityMask(const IaxUser& account) const;
    uint32_t GetPreferredFormat(const IaxUser& account) const;

    // Removal; the caller holds m_usersMutex and m_callsMutex. The stand-in
    // account of an incoming call goes with its last call.
    long RemoveCall(uint64_t handle);
    long RemoveCallBySession(const iax2_session* session);
    void AddCall(IaxCall* call);
    // The call no longer has a session: only its handle names it.
    void ForgetCallSession(IaxCall* call);

    // Event dispatch (IAX thread, users and calls held).
    void HandleEvent(iax2_event* event);
    void OnNewCall(iax2_event* event);
    void OnRegistrationAck(iax2_event* event);
    void OnTransferRejected(IaxCall& call);
    void OnTransferReady(IaxCall& call);
    // Whether the core has a datagram or a due entry waiting.
    static bool CoreHasWork();

    void ThreadMain();
    // IAX thread: sleeps until a datagram arrives, `timeoutMs` pass (-1:
    // none) or Wake is called.
    void WaitForWork(int timeoutMs);
    // Any thread: ends the IAX thread's current or next wait.
    void Wake();
    // The core's wake hook: an entry another thread queued is due first.
    static void OnCoreScheduled(void* manager);
    // Wall-clock milliseconds at which the next registration check is due,
    // -1 with no registered account (users held or taken).
    int64_t NextRefreshCheckMs() const;

    ApplEventQueue m_eventQueue;
    std::atomic<bool> m_runThread;
    int m_port = -1;
    std::map<uint64_t, IaxUser*> m_users;
    int64_t m_lastRefreshCheckMs = 0;  // IAX thread (and RunOnce's caller)
    int m_wakeFd = -1;                 // eventfd; written from any thread
    std::map<const iax2_session*, IaxCall*> m_callsBySession;
    mutable std::recursive_mutex m_usersMutex;
    std::map<uint64_t, IaxCall*> m_callsByHandle;
    mutable std::recursive_mutex m_callsMutex;
    mutable std::recursive_mutex m_codecsMutex;
    std::list<int> m_codecs;
    uint32_t m_preferredFormat;
    std::thread m_thread;
};
