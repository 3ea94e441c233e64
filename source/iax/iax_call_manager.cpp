// The IAX2 side of the engine: start and shut-down, codec lists, accounts and the call operations of the engine table.
#include "iax/iax_call_manager.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "codecs/audio_codecs.h"
#include "core/log.h"
#include "core/unique_id_generator.h"
#include "iax/iax_auth.h"
#include "iax/iax_call.h"
#include "iax/iax_core.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_engine_events.h"
#include "iax/iax_format_table.h"
#include "iax/iax_session.h"
#include "iax/iax_transfer.h"
#include "iax/iax_user.h"

namespace {

// A DSCP takes the upper six bits of the IP type-of-service byte.
constexpr int kDscpShift = 2;

// Set on the IAX thread: what it queues in the core it sees after its pass
// without being woken for it.
thread_local bool t_onIaxThread = false;

// The longest the IAX thread sleeps for a registration check: a wall clock
// set forward meanwhile is noticed this late at most.
constexpr int64_t kLongestCheckSleepMs = 60000;

// Puts both parts of a wall time into one millisecond count so that times can be compared and
// added: 12 s and 345 ms become 12345.
int64_t WallMs(const IaxUser::WallTime& time)
{
    return time.seconds * 1000 + time.milliseconds;
}

}  // namespace

// Nothing is opened here; the socket, the wake-up and the thread come with Start. `runThread`
// becomes m_runThread, which Start checks before making the thread and ThreadMain checks before
// each pass.
IaxCallManager::IaxCallManager(CallManagerCallbacks* callbacks, bool runThread)
    : m_eventQueue(callbacks), m_runThread(runThread), m_preferredFormat(IAX_NO_FORMAT)
{
}

IaxCallManager::~IaxCallManager()
{
    // Harmless after an explicit Shutdown: that one leaves empty maps, no port and no wake-up
    // descriptor, so the second run finds nothing to send and skips the grace sleep.
    Shutdown();
}

int IaxCallManager::Start(uint16_t port)
{
    m_port = iax_with_core([port] { return iax_core_open(port); });
    if (m_port <= 0) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_ERROR;
        record->a1 = cell::Pair(0, 0);
        record->a2 = cell::Text("Cannot create socket or cannot bind it to port");
        m_eventQueue.PostMessage(record);
        return -2;
    }
    KQ_INFO("Start: IAX2 socket bound to port " << m_port);
    if (!m_runThread)
        return -2;
    // Non-blocking, so neither Wake's write nor WaitForWork's read can stall its thread. It must
    // exist before the hook and the thread below, which both use it.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        KQ_WARNING("Start: no wake-up for the IAX thread; it looks for work every " << kRefreshCheckMs << " ms");
    // Set before the thread starts, since the thread reads it. It keeps the first registration
    // check at least kRefreshCheckMs away from the start.
    m_lastRefreshCheckMs = WallMs(IaxUser::Now());
    // Work that other threads queue in the core now ends the IAX thread's sleep. A wake that comes
    // before the thread first polls is not lost: it stays in the eventfd's counter.
    iax_with_core([this] { iax_core_set_wake(&IaxCallManager::OnCoreScheduled, this); });
    m_thread = std::thread([this] { ThreadMain(); });
    return 0;
}

void IaxCallManager::ThreadMain()
{
    // The flag is thread-local, so it is true on this thread alone, and OnCoreScheduled can tell
    // its calls from those of other threads.
    t_onIaxThread = true;
    while (m_runThread.load())
        WaitForWork(RunOnce());
}

// One pass of the IAX thread: handles the events, renews registrations when a check is due and
// returns how long to sleep, in milliseconds. A negative result means no limit: neither the core
// nor a registered account has anything coming up.
int IaxCallManager::RunOnce()
{
    ProcessEvents();
    int64_t now = WallMs(IaxUser::Now());
    int64_t check = NextRefreshCheckMs();
    if (check >= 0 && now >= check) {
        RefreshRegistrations();
        // Must be set before the next line: NextRefreshCheckMs counts kRefreshCheckMs from it.
        // With the old value a still overdue account would give a time already past, and the
        // thread would wake every millisecond.
        m_lastRefreshCheckMs = now;
        check = NextRefreshCheckMs();
    }
    // Asked only after the refresh, because what this thread queues in the core does not wake it;
    // the timeout has to take it into account.
    int timeout = iax_with_core([] { return iax_ms_to_next(); });
    // The core counts whole milliseconds: 0 after a pass that took nothing
    // means due within the next one.
    if (timeout == 0)
        timeout = 1;
    if (check >= 0) {
        // The lower bound of 1 keeps an overdue check from giving a negative timeout, which poll
        // takes as "forever". With a check 90000 ms away and the core due in 250 ms, the clamp
        // gives 60000 and the minimum 250.
        const int untilCheck = static_cast<int>(std::clamp<int64_t>(check - now, 1, kLongestCheckSleepMs));
        timeout = timeout < 0 ? untilCheck : std::min(timeout, untilCheck);
    }
    return timeout;
}

// Returns the wall time in milliseconds of the next check, or -1 when no account is registered. An
// account registered at 100000 ms with an expiry of 60 s is due at 160001. The result is never
// earlier than kRefreshCheckMs after the last check, so an account that stays overdue cannot keep
// the thread busy.
int64_t IaxCallManager::NextRefreshCheckMs() const
{
    int64_t earliest = -1;
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    for (const auto& [handle, user] : m_users) {
        if (user->GetRegistrationState() != User::kRegistered)
            continue;
        // RefreshRegistrations renews once more than the interval has passed.
        const int64_t due = WallMs(user->GetLastRegistration()) + static_cast<int64_t>(user->GetRegisterExpiry()) * 1000 + 1;
        if (earliest < 0 || due < earliest)
            earliest = due;
    }
    return earliest < 0 ? -1 : std::max(earliest, m_lastRefreshCheckMs + kRefreshCheckMs);
}

void IaxCallManager::WaitForWork(int timeoutMs)
{
    // Without the eventfd nobody can end the sleep early, so an endless or long timeout is cut to
    // kRefreshCheckMs.
    if (m_wakeFd < 0 && (timeoutMs < 0 || timeoutMs > kRefreshCheckMs))
        timeoutMs = kRefreshCheckMs;
    // Only the descriptor is read under the core lock; poll runs outside it. Sleeping with the
    // lock held would block every core call of the other threads.
    const int socket = iax_with_core([] { return iax_core_socket(); });
    // poll skips a negative descriptor, so the second entry needs no special case when there is no
    // eventfd.
    pollfd waits[2] = {{socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    // Only the wake-up is drained here; one read sets its counter back to 0, however many wakes it
    // holds. Left unread, it would make each later poll return at once. A packet on the socket
    // waits for the next pass.
    if (::poll(waits, 2, timeoutMs) > 0 && (waits[1].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    }
}

// May be called from other threads while the IAX thread sleeps. Several wakes before the next read
// add up in the counter and cause a single extra pass.
void IaxCallManager::Wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // The result can be ignored: the write would be refused only with the counter full, and then
    // the descriptor is readable and wakes the thread anyway.
    [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
}

// The core's wake hook; `manager` is the pointer Start passed along with it. It runs on whichever
// thread queued the work.
void IaxCallManager::OnCoreScheduled(void* manager)
{
    if (!t_onIaxThread)
        static_cast<IaxCallManager*>(manager)->Wake();
}

void IaxCallManager::RefreshRegistrations()
{
    const IaxUser::WallTime now = IaxUser::Now();
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    for (auto& [handle, user] : m_users) {
        if (user->GetRegistrationState() != User::kRegistered)
            continue;
        // Both parts of the request's time count: without its milliseconds
        // a short interval would be renewed up to a second early.
        const IaxUser::WallTime& last = user->GetLastRegistration();
        // The difference of the milliseconds may be negative and still comes out right: from 12 s
        // 900 ms to 13 s 100 ms is 1000 + 100 - 900 = 200 ms.
        const int64_t elapsed = (now.seconds - last.seconds) * 1000 + now.milliseconds - last.milliseconds;
        // The comparison is strict, which is why NextRefreshCheckMs adds 1 ms; the two must change
        // together. The cast comes before the multiplication so that a long expiry cannot overflow
        // an int.
        if (elapsed > static_cast<int64_t>(user->GetRegisterExpiry()) * 1000)
            user->Register();
    }
}

// The order matters: calls and registrations end while the IAX thread still runs, then the thread
// is joined, then the core and the eventfd it uses are closed, and what is left in the maps is
// freed last.
void IaxCallManager::Shutdown()
{
    bool sent = false;
    {
        // The users' mutex comes before the calls' mutex, as in RemoveUser, CallReject and
        // CallHangup. Taking them the other way round could deadlock with those. Both are
        // recursive, so the methods called below can lock them again.
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        {
            std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
            // Starts from begin() each time, because both branches erase the entry, and removing a
            // call may remove its account too. The pair is copied, so `handle` stays valid after
            // the erase.
            while (!m_callsByHandle.empty()) {
                auto [handle, call] = *m_callsByHandle.begin();
                if (call->GetState() < CALL_TERMINATED) {
                    CallHangup(handle);
                    sent = true;
                } else {
                    // Ended already: nothing more goes out for it, nothing waits on it.
                    RemoveCall(handle);
                }
            }
        }
        while (!m_users.empty()) {
            auto [handle, user] = *m_users.begin();
            if (user->GetRegistrationState() == User::kRegistered) {
                // RemoveUser would unregister the account as well; doing it here lets `sent`
                // record that there is something to wait for.
                UnregisterUser(handle);
                sent = true;
            }
            if (RemoveUser(handle) != 0) {
                // No call is left, so this cannot happen; never loop on it.
                m_users.erase(handle);
                delete user;
            }
        }
    }
    // The sleep comes after both locks are released, so the IAX thread can go on working through
    // its events during the grace time.
    if (sent)
        std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownGraceMs));
    // Cleared before the wake: in the other order the thread could wake, still see true and go
    // back to sleep, and the join would wait for it.
    m_runThread = false;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, as the thread polls this socket and uses the core up to its last pass.
    if (m_port > 0) {
        iax_with_core([this] {
            // Another manager may have the core by now: its hook stays.
            if (iax_core()->wake_argument == this)
                iax_core_set_wake(nullptr, nullptr);
            iax_core_close();
            // Sessions that peers opened and nobody took, and queued frames.
            iax_core_clear();
        });
        m_port = -1;
    }
    // Closed after the thread has ended and this manager's hook is gone, since both use the
    // descriptor.
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    {
        // The locks were free during the grace time, so a call may have been added since the loop
        // above. Calls are deleted before accounts because a call points to its account.
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        for (auto& [handle, call] : m_callsByHandle)
            delete call;
        m_callsByHandle.clear();
        m_callsBySession.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        for (auto& [handle, user] : m_users)
            delete user;
        m_users.clear();
    }
    std::lock_guard<std::recursive_mutex> codecs(m_codecsMutex);
    m_codecs.clear();
}

// Codec lists ------------------------------------------------------------

void IaxCallManager::AddCodec(int codecId)
{
    // Telephone events never enter the list, so they cannot become the preferred format even when
    // added first.
    if (codecId == CODEC_TELEPHONE_EVENT)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
    // The first codec put into an empty list decides the preferred format; later ones leave it
    // alone. The test must come before the push_back.
    if (m_codecs.empty())
        m_preferredFormat = IaxCodecToFormat(codecId);
    m_codecs.push_back(codecId);
}

void IaxCallManager::AddCodecs(const std::list<int>& codecIds)
{
    for (int id : codecIds)
        AddCodec(id);
}

void IaxCallManager::ClearCodecs()
{
    std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
    // m_preferredFormat keeps its value until the next AddCodec, which finds the list empty and
    // sets it anew.
    m_codecs.clear();
}

std::list<int> IaxCallManager::GetCodecs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
    return m_codecs;
}

uint32_t IaxCallManager::GetGlobalPreferredFormat() const
{
    std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
    return m_preferredFormat;
}

// An account's own codec list replaces the global one; the two are not merged. The mask is the OR
// of the format bits of the list chosen.
uint32_t IaxCallManager::GetCapabilityMask(const IaxUser& account) const
{
    std::list<int> ids;
    if (account.HasCodecs()) {
        account.CopyCodecs(ids);
    } else {
        std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
        ids = m_codecs;
    }
    uint32_t mask = 0;
    for (int id : ids)
        mask |= IaxCodecToFormat(id);
    return mask;
}

uint32_t IaxCallManager::GetPreferredFormat(const IaxUser& account) const
{
    // The same choice between account and global list as in GetCapabilityMask, so that the
    // preferred format and the mask come from the same list.
    if (account.HasCodecs())
        return account.GetPreferredFormat();
    std::lock_guard<std::recursive_mutex> lock(m_codecsMutex);
    return m_preferredFormat;
}

// Look-ups ---------------------------------------------------------------

IaxUser* IaxCallManager::FindUser(uint64_t handle) const
{
    // Takes no lock: the caller holds m_usersMutex, and for as long as it uses the result, since
    // RemoveUser deletes the account.
    auto it = m_users.find(handle);
    return it == m_users.end() ? nullptr : it->second;
}

IaxUser* IaxCallManager::FindUserByName(const char* name) const
{
    if (!name)
        return nullptr;
    // Accounts that are not configured or have an empty name never match, so an empty `name` finds
    // nothing. If two accounts share a name, the first in the map is returned.
    for (const auto& [handle, user] : m_users)
        if (user->IsConfigured() && !user->GetUserName().empty() && user->GetUserName() == name)
            return user;
    return nullptr;
}

IaxUser* IaxCallManager::FindUserBySession(const iax2_session* s) const
{
    // Without this check a null session would match the first account that has no registration
    // session.
    if (!s)
        return nullptr;
    for (const auto& [handle, user] : m_users)
        if (user->GetRegSession() == s)
            return user;
    return nullptr;
}

IaxCall* IaxCallManager::FindCall(uint64_t handle) const
{
    // Takes no lock; the caller holds m_callsMutex while it looks up and uses the call.
    auto it = m_callsByHandle.find(handle);
    return it == m_callsByHandle.end() ? nullptr : it->second;
}

IaxCall* IaxCallManager::FindCallBySession(const iax2_session* s) const
{
    if (!s)
        return nullptr;
    auto it = m_callsBySession.find(s);
    return it == m_callsBySession.end() ? nullptr : it->second;
}

// Runs one IaxCall method under the calls' mutex, so that no other thread can delete the call
// meanwhile, and returns its result, or -2 for an unknown handle. Operations that end in
// RemoveCall do not go through here, as they need the users' mutex first.
template <class Op, class... Args>
long IaxCallManager::ForwardToCall(uint64_t handle, Op op, Args... args)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    IaxCall* c = FindCall(handle);
    return c ? (c->*op)(args...) : -2;
}

IaxCall* IaxCallManager::GetCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    return FindCall(handle);
}

// Goes through all calls and compares account handles; a call without an account is passed over.
// RemoveUser relies on it to keep an account that calls still point to.
bool IaxCallManager::UserHasCalls(uint64_t account)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    for (const auto& [handle, call] : m_callsByHandle)
        if (call->GetUser() && call->GetUser()->GetId() == account)
            return true;
    return false;
}

size_t IaxCallManager::UserCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    return m_users.size();
}

size_t IaxCallManager::CallCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    return m_callsByHandle.size();
}

// Calls in the maps --------------------------------------------------------

void IaxCallManager::AddCall(IaxCall* call)
{
    // Both maps change under one lock, so a call found by its handle can also be found by its
    // session. An old entry under the same session address is overwritten.
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    m_callsByHandle[call->GetHandle()] = call;
    m_callsBySession[call->GetSession()] = call;
}

// The call stays in the handle map, so engine operations still find it; only the way from the
// session to it goes. The caller holds m_callsMutex.
void IaxCallManager::ForgetCallSession(IaxCall* call)
{
    // A session the core has freed may come back at the same address for
    // another call: its key must not lead here any more.
    for (auto it = m_callsBySession.begin(); it != m_callsBySession.end();) {
        if (it->second == call)
            it = m_callsBySession.erase(it);
        else
            ++it;
    }
    call->ForgetSession();
}

// Takes no lock itself. The caller holds m_usersMutex and then m_callsMutex, because removing the
// account below locks both in that order. -2 for an unknown handle.
long IaxCallManager::RemoveCall(uint64_t handle)
{
    IaxCall* call = FindCall(handle);
    if (!call)
        return -2;
    m_callsByHandle.erase(handle);
    for (auto it = m_callsBySession.begin(); it != m_callsBySession.end();) {
        if (it->second == call)
            it = m_callsBySession.erase(it);
        else
            ++it;
    }
    // Read before the delete, as the call is gone afterwards.
    auto* account = static_cast<IaxUser*>(call->GetUser());
    delete call;
    // An account that is not configured goes with its last call. The call has to be out of the
    // maps by now, or RemoveUser would still count it; while other calls use the account,
    // RemoveUser refuses and the account stays.
    if (account && !account->IsConfigured())
        RemoveUser(account->GetId());
    return 0;
}

long IaxCallManager::RemoveCallBySession(const iax2_session* session)
{
    IaxCall* call = FindCallBySession(session);
    return call ? RemoveCall(call->GetHandle()) : -2;
}

// Accounts -----------------------------------------------------------------

long IaxCallManager::AddUser(const char* userName, const char* password, const char* host, const char* context,
                             const char* displayName, const char* phoneText, int refreshInterval, bool configured)
{
    // Missing text gives -1, unlike the -2 of the other account operations; empty strings pass.
    if (!userName || !password || !host || !context || !displayName || !phoneText)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    const uint64_t handle = UniqueIDGenerator::NextId();
    // The map owns the account from here on; RemoveUser or Shutdown deletes it. The handle is both
    // its key and its id.
    m_users[handle] = new IaxUser(handle, userName, password, host, context, displayName, phoneText, configured,
                                  refreshInterval);
    return static_cast<long>(handle);
}

long IaxCallManager::RemoveUser(uint64_t account)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    IaxUser* user = FindUser(account);
    // Refused with -2 while calls still use the account, because they hold a plain pointer to it.
    if (!user || UserHasCalls(account))
        return -2;
    // Has to come before the erase: UnregisterUser finds the account by its handle.
    if (user->GetRegistrationState() == User::kRegistered)
        UnregisterUser(account);
    m_users.erase(account);
    delete user;
    return 0;
}

long IaxCallManager::RegisterUser(uint64_t account)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    IaxUser* user = FindUser(account);
    if (!user)
        return -2;
    // A request that could not be sent is reported as an event, not in the return value: the
    // result is 0 for every known account.
    if (user->Register() != 0)
        iaxevents::PostRegistrationError(&m_eventQueue, account, kRegistering, kRequestNotSentCode);
    // Its refresh may now be due before anything the IAX thread sleeps for.
    Wake();
    return 0;
}

long IaxCallManager::UnregisterUser(uint64_t account)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    IaxUser* user = FindUser(account);
    return user ? user->Unregister() : -2;
}

long IaxCallManager::SetUserFlag(uint64_t account, bool flag)
{
    return WithUser(account, [flag](IaxUser& user) { user.SetSpareFlag(flag); }) ? 0 : -2;
}

long IaxCallManager::SetUserDtmfMode(uint64_t account, int mode)
{
    return WithUser(account, [mode](IaxUser& user) { user.SetDtmfMode(mode); }) ? 0 : -2;
}

long IaxCallManager::SetUserRegisterExpiry(uint64_t account, int seconds)
{
    if (!WithUser(account, [seconds](IaxUser& user) { user.SetRegisterExpiry(seconds); }))
        return -2;
    // A shorter expiry can bring the renewal forward, for example from 3600 s to 60 s, while the
    // IAX thread sleeps on the old time.
    Wake();
    return 0;
}

long IaxCallManager::SetUserEncryption(uint64_t account, int value)
{
    // Only the value 1 turns encryption on; 0 and all other values turn it off.
    return WithUser(account, [value](IaxUser& user) { user.SetEncryption(value == 1); }) ? 0 : -2;
}

long IaxCallManager::AddUserCodec(uint64_t account, int codecId)
{
    return WithUser(account,
                    [codecId](IaxUser& user) {
                        // As in AddCodec, the first codec sets the preferred format, so the check
                        // must come before the codec is added.
                        if (!user.HasCodecs())
                            user.SetPreferredFormat(IaxCodecToFormat(codecId));
                        user.AddCodec(codecId);
                    })
               ? 0
               : -2;
}

long IaxCallManager::ClearUserCodecs(uint64_t account)
{
    return WithUser(account, [](IaxUser& user) { user.ClearCodecs(); }) ? 0 : -2;
}

long IaxCallManager::SetDscp(int dscp)
{
    // A negative value leaves the socket as it is and is handed back unchanged.
    if (dscp < 0)
        return dscp;
    // DSCP 46, for example, becomes 46 << 2 = 184 in the type-of-service byte.
    const int tos = dscp << kDscpShift;
    return iax_with_core([tos] { return ::setsockopt(iax_core_socket(), IPPROTO_IP, IP_TOS, &tos, sizeof tos); });
}

// Calls --------------------------------------------------------------------

long IaxCallManager::CallCreate(uint64_t account, const char* target, uint64_t* handleOut)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    IaxUser* user = FindUser(account);
    if (!user)
        return -2;
    uint32_t capabilities = 0;
    uint32_t preferred = 0;
    {
        // Read in one go and let go before the calls' lock is taken: the
        // event thread holds the calls' lock when it reads the codecs.
        std::lock_guard<std::recursive_mutex> codecs(m_codecsMutex);
        // With neither own nor global codecs there is nothing to offer. Checked before a session
        // is made, so that nothing has to be undone.
        if (!user->HasCodecs() && m_codecs.empty())
            return -2;
        capabilities = GetCapabilityMask(*user);
        preferred = GetPreferredFormat(*user);
    }
    iax2_session* session = iax_with_core([] { return iax_session_create(); });
    if (!session)
        return -2;
    const uint64_t handle = UniqueIDGenerator::NextId();
    auto* call = new IaxCall(user, handle, session, static_cast<int>(capabilities), static_cast<int>(preferred),
                             &m_eventQueue);
    call->SetDtmfMode(user->GetDtmfMode());
    // Held from Dial until AddCall: the event handlers run under this lock, so an answer to the
    // new call cannot be handled before its session can be found in the map.
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    // Encryption on the account asks the server for an encrypted call.
    if (int result = call->Dial(target, user->GetEncryption() ? 1 : 0); result != 0) {
        // The call is not in the maps yet, so a plain delete is enough; `handleOut` stays
        // untouched.
        delete call;
        return result;
    }
    AddCall(call);
    if (handleOut)
        *handleOut = handle;
    return 0;
}

long IaxCallManager::CallRinging(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::Alerting);
}

long IaxCallManager::CallAccept(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::IncomingAccept);
}

long IaxCallManager::CallReject(uint64_t call)
{
    // Both locks, users first, because RemoveCall may go on to remove the account.
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    IaxCall* c = FindCall(call);
    if (!c)
        return -2;
    const int result = c->Reject();
    // The call goes whatever Reject returned; the handle is unknown afterwards, while the caller
    // still gets Reject's result.
    RemoveCall(call);
    return result;
}

long IaxCallManager::CallHold(uint64_t call)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    IaxCall* c = FindCall(call);
    if (!c)
        return -2;
    // The result of Hold is not passed on: 0 only says that the call exists.
    c->Hold();
    return 0;
}

long IaxCallManager::CallUnhold(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::Unhold);
}

long IaxCallManager::CallTransfer(uint64_t call, const char* target)
{
    return ForwardToCall(call, &IaxCall::Transfer, target);
}

long IaxCallManager::CallTransferAttended(uint64_t call, uint64_t otherCall)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    IaxCall* first = FindCall(call);
    IaxCall* second = FindCall(otherCall);
    // Each call must be connected or held and still have its session, since the bridge below works
    // on the two sessions.
    auto joinable = [](const IaxCall* c) {
        return c && (c->GetState() == CALL_CONNECTED || c->GetState() == CALL_HELD) && c->GetSession();
    };
    // A call cannot be joined with itself, and both must use the same codec.
    if (!joinable(first) || !joinable(second) || first == second || first->GetCodec() != second->GetCodec())
        return -2;
    // The peers of a bridge talk to each other with their own calls' keys:
    // an encrypted call could never be handed over, so it is not tried.
    const bool encrypted = iax_with_core([first, second] {
        return first->GetSession()->encrypted != 0 || second->GetSession()->encrypted != 0;
    });
    if (encrypted) {
        KQ_DEBUG("CallTransferAttended: calls " << call << " and " << otherCall << " cannot be joined encrypted");
        return -2;
    }

    // TransferAttended works only from held, so a connected call is held first. The flag remembers
    // that this was done here: with the first call connected and the second already held, the
    // first gets true and the second false.
    if (first->GetState() == CALL_CONNECTED) {
        first->Hold();
        first->SetResumeAfterTransfer(true);
    } else {
        first->SetResumeAfterTransfer(false);
    }
    if (second->GetState() == CALL_HELD) {
        second->SetResumeAfterTransfer(false);
    } else {
        second->Hold();
        second->SetResumeAfterTransfer(true);
    }
    // Each call gets the other as its partner, but both get the same origin, the handle of the
    // first call, on which the operation was asked for.
    first->TransferAttended(second);
    first->SetTransferOrigin(call);
    second->TransferAttended(first);
    second->SetTransferOrigin(call);
    const int bridged = iax_with_core(
        [first, second] { return iax_bridge_transfer(first->GetSession(), second->GetSession()); });
    return bridged == 0 ? 0 : -2;
}

long IaxCallManager::CallHangup(uint64_t call)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    IaxCall* c = FindCall(call);
    if (!c)
        return -2;
    // Hangup needs the call, so it runs before RemoveCall deletes it. The event afterwards uses
    // only the handle and always carries the normal clearing cause.
    c->Hangup();
    RemoveCall(call);
    iaxevents::Post(&m_eventQueue, EVENT_CALL_HANGUP, call, IaxCall::kNormalClearing);
    return 0;
}

long IaxCallManager::CallSendDtmf(uint64_t call, int key)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    IaxCall* c = FindCall(call);
    // A DTMF mode of 0 turns sending off for the call; it is refused like an unknown handle.
    if (!c || c->GetDtmfMode() == 0)
        return -2;
    const int result = c->SendDtmf(static_cast<int8_t>(key));
    // The event goes out only for a key that SendDtmf accepted.
    if (result == 0)
        iaxevents::Post(&m_eventQueue, EVENT_CALL_DTMF_SENT, call, 0);
    return result;
}

long IaxCallManager::CallOpenRecording(uint64_t call, const char* fileName, int mode)
{
    return ForwardToCall(call, &IaxCall::OpenRecording, fileName, mode);
}

long IaxCallManager::CallStartRecording(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::StartRecording);
}

long IaxCallManager::CallStopRecording(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::StopRecording);
}

long IaxCallManager::CallCloseRecording(uint64_t call)
{
    return ForwardToCall(call, &IaxCall::CloseRecording);
}

// Gives the same -2 for every handle and value, without looking the call up.
long IaxCallManager::UnsupportedCallOperation(uint64_t, int) const
{
    return -2;
}

bool IaxCallManager::WithMemberCall(uint64_t handle, const std::function<void(Call&)>& work)
{
    // Wraps work written for the base class Call so that it can be run on an IaxCall; the result
    // is that of WithCall.
    return WithCall(handle, [&](IaxCall& call) { work(call); });
}
