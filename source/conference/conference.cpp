// A local conference: membership, hold, the local audio and the mixer thread.
#include "conference/conference.h"

#include <algorithm>
#include <initializer_list>

#include "audio/audio_media_stream_source.h"
#include "call/call.h"
#include "conference/audio_device_conference_peer.h"
#include "conference/mixer_schedule.h"
#include "core/appl_event_queue.h"
#include "core/log.h"

using VlmMedia::AudioDeviceConferencePeer;
using VlmMedia::AudioMediaStreamSource;
using VlmMedia::ConferencePeer;
using VlmMedia::MediaStreamSource;

namespace {

// The states a call may join in: with audio, or held by us.
bool MayJoin(int state)
{
    return state == CALL_EARLY_MEDIA || state == CALL_CONNECTED || state == CALL_HELD;
}

}  // namespace

Conference::Conference(uint64_t id, SipCallManager* sip, IaxCallManager* iax) : m_id(id), m_calls(sip, iax) {}

Conference::~Conference()
{
    // The flag is read and cleared under m_mutex, but the join waits until the lock is released.
    // MixOnce takes m_mutex in each cycle, so joining with it held would leave both threads
    // waiting for each other.
    bool wasRunning = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        wasRunning = m_running.load();
        if (wasRunning)
            EndMixer();
    }
    if (wasRunning)
        JoinMixer();
    // Each call leaves under its own manager's lock, which is also what a
    // call ending on its signalling thread holds while it leaves by itself.
    for (uint64_t handle : MemberHandles()) {
        m_calls.With(handle, [&](Call& call) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // The handles were copied before these locks were taken, so the call may have left by
            // itself since then. It is looked up again, and a call already gone is left alone.
            const int at = FindPeer(handle);
            if (at < 0)
                return;
            TakePeer(at);
            call.LeaveConference();
        });
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DeleteLocalAudio();
    // Clears what the loop did not take, such as the local sound device's peer, which has no call
    // and so no handle in the list.
    for (int i = 0; i < m_peerCount; ++i)
        m_peers[static_cast<size_t>(i)].reset();
    m_peerCount = 0;
}

// --- membership -------------------------------------------------------------

int Conference::AddCall(uint64_t handle)
{
    // The state is copied out because the call may only be touched inside With. The join takes
    // three steps (check, match the hold state, enter the table), since the middle one must run
    // without the conference's lock.
    int state = CALL_NEW;
    bool inConference = false;
    if (m_calls.With(handle, [&](Call& call) {
            state = call.GetState();
            inConference = call.IsInConference();
        }) == MemberCalls::Side::kNone)
        return -2;
    if (!MayJoin(state) || inConference)
        return -2;
    bool held = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Refused before its hold state is touched: nothing changes.
        if (m_peerCount >= kMaxPeers)
            return -2;
        held = m_held;
    }
    // The call takes the conference's hold state through its own manager,
    // with no conference lock held (the manager takes its calls lock).
    if (state == CALL_HELD && !held)
        m_calls.Unhold(handle);
    else if (state != CALL_HELD && held)
        m_calls.Hold(handle);

    // The locks were released while the hold state was matched, so the call may have ended or
    // joined elsewhere. State, membership and room in the table are all checked again before
    // anything is entered.
    int result = -2;
    m_calls.With(handle, [&](Call& call) {
        if (!MayJoin(call.GetState()) || call.IsInConference())
            return;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!AppendPeer(std::make_unique<ConferencePeer>(&call, call.AudioStreamSlot())))
            return;
        // m_mutex has been held since the append, so a refused join can undo it by taking the last
        // entry, and no mixer cycle sees the peer in between.
        if (call.JoinConference(m_id, this) != 0) {
            TakePeer(m_peerCount - 1);
            return;
        }
        result = 0;
    });
    return result;
}

int Conference::RemoveCall(Call* call)
{
    if (!call)
        return -2;
    const uint64_t handle = call->GetHandle();
    {
        // The peer goes and the call leaves under one hold of m_mutex. A mixer cycle holds the
        // same lock from start to end, so it sees the member either complete or not at all. The
        // event follows once this lock is released.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const int at = FindPeer(handle);
        if (at < 0)
            return -2;
        TakePeer(at);
        call->LeaveConference();
    }
    PostCallRemoved(handle);
    return 0;
}

int Conference::RemoveCall(uint64_t handle)
{
    int result = -2;
    // With supplies the calls mutex that the other overload requires. The result stays -2 when the
    // work never runs.
    m_calls.With(handle, [&](Call& call) { result = RemoveCall(&call); });
    return result;
}

int Conference::MuteCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // FindPeer passes over the peer without a call, so the local sound device cannot be muted
    // through a handle.
    const int at = FindPeer(handle);
    if (at < 0)
        return -2;
    m_peers[static_cast<size_t>(at)]->SetSilenced(true);
    return 0;
}

int Conference::UnmuteCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int at = FindPeer(handle);
    if (at < 0)
        return -2;
    m_peers[static_cast<size_t>(at)]->SetSilenced(false);
    return 0;
}

int Conference::HasCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return FindPeer(handle) >= 0 ? 1 : 0;
}

uint8_t Conference::GetCallCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int count = 0;
    for (int i = 0; i < m_peerCount; ++i)
        count += m_peers[static_cast<size_t>(i)]->GetCall() != nullptr;
    return static_cast<uint8_t>(count);
}

void Conference::SetInputDevice(uint8_t device)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_inputDevice = device;
}

void Conference::SetOutputDevice(uint8_t device)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_outputDevice = device;
}

uint8_t Conference::GetInputDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_inputDevice;
}

uint8_t Conference::GetOutputDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_outputDevice;
}

bool Conference::IsHeld()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_held;
}

// --- running and hold -----------------------------------------------------

int Conference::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Room is checked before any audio is opened. The lock is kept to the end, so the AppendPeer
    // below cannot find the table full.
    if (m_running.load() || m_held || m_peerCount >= kMaxPeers)
        return -2;
    // The sound devices are the audio driver's: the stream plays and
    // captures on whatever the driver has open.
    auto local = std::make_unique<AudioMediaStreamSource>(MediaStreamSource::kBoth, m_rate, kLocalRingBytes);
    local->Open();
    // A failure here is only logged: the conference still runs, and its member calls are mixed
    // with each other.
    if (local->Start() != 0)
        KQ_WARNING("Conference: the local audio of conference " << m_id << " did not reach the sound devices");
    m_localAudio = std::move(local);
    m_localSlot.Set(m_localAudio.get());
    AppendPeer(std::make_unique<AudioDeviceConferencePeer>(m_localSlot));
    // Set before the thread exists, because MixerMain leaves its loop as soon as it reads false.
    // The thread's first cycle then waits for m_mutex until Start returns.
    m_running = true;
    // Assigning over a thread that is still joinable would terminate the process, so whoever ends
    // the mixer must also join it before the next Start.
    m_mixer = std::thread(&Conference::MixerMain, this);
    return 0;
}

int Conference::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_running.load() || m_held)
            return -2;
        EndMixer();
    }
    JoinMixer();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RemoveLocalPeer();
    DeleteLocalAudio();
    return 0;
}

int Conference::Hold()
{
    std::vector<uint64_t> members;
    bool wasRunning = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_held)
            return 0;
        // The local peer goes under the lock, so later cycles no longer use it, while the audio
        // stream itself is deleted only after the mixer has been joined.
        RemoveLocalPeer();
        members = MemberHandles();
        m_held = true;
        wasRunning = m_running.load();
        if (wasRunning)
            EndMixer();
    }
    if (wasRunning) {
        JoinMixer();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        DeleteLocalAudio();
    }
    // With the conference's lock released: a member ending on its signalling
    // thread holds its calls lock and then takes ours.
    for (uint64_t handle : members)
        m_calls.Hold(handle);
    return 0;
}

int Conference::Unhold()
{
    std::vector<uint64_t> members;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_held)
            return 0;
        members = MemberHandles();
    }
    for (uint64_t handle : members)
        m_calls.Unhold(handle);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Start refuses a held conference, so the flag has to be cleared first.
        m_held = false;
    }
    Start();
    return 0;
}

// --- the mixer --------------------------------------------------------------

void Conference::MixOnce()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int16_t* inputs[kMaxPeers];
    int16_t* outputs[kMaxPeers];
    // All inputs are read before anything is written, since each output depends on every other
    // peer's block. m_mutex is held for the whole cycle, which keeps the table and the block
    // pointers steady.
    for (int i = 0; i < m_peerCount; ++i) {
        ConferencePeer& peer = *m_peers[static_cast<size_t>(i)];
        peer.ReadInput();
        inputs[i] = peer.Input();
        outputs[i] = peer.Output();
    }
    // One block is a fiftieth of a second: 8000 / 50 = 160 samples, or 20 ms.
    ConferenceMixer::Mix(inputs, outputs, m_peerCount, m_rate / 50);
    for (int i = 0; i < m_peerCount; ++i)
        m_peers[static_cast<size_t>(i)]->WriteOutput();
}

void Conference::MixerMain()
{
    MixerSchedule schedule;
    schedule.Start(MixerSchedule::Clock::now());
    while (m_running.load()) {
        MixOnce();
        const MixerSchedule::Clock::time_point next = schedule.Next(MixerSchedule::Clock::now());
        std::unique_lock<std::mutex> wake(m_wakeMutex);
        // The wait holds only m_wakeMutex, so other entries can take m_mutex between cycles. A
        // false wake-up goes back to waiting, a time already past returns at once, and a stop ends
        // the wait early.
        m_wake.wait_until(wake, next, [this] { return !m_running.load(); });
    }
    // The level displays of the conference fall silent.
    if (ApplEventQueue* events = m_calls.Events()) {
        auto* record = new sMessageData_tag;
        record->type = EVENT_AUDIO_LEVELS;
        record->a1 = m_id;
        record->a2 = cell::Double(kStoppedLevelDb);
        record->a3 = cell::Double(kStoppedLevelDb);
        events->PostMessage(record);
    }
}

void Conference::EndMixer()
{
    {
        // m_running is atomic, yet it is written under m_wakeMutex. Otherwise the store and the
        // notify could both fall between the mixer's check and its sleep, and the stop would go
        // unnoticed until the next cycle was due.
        std::lock_guard<std::mutex> wake(m_wakeMutex);
        m_running = false;
    }
    m_wake.notify_all();
}

void Conference::JoinMixer()
{
    // Does nothing when the mixer was never started or has been joined already.
    if (m_mixer.joinable())
        m_mixer.join();
}

// --- the peer table -------------------------------------------------------

int Conference::FindPeer(uint64_t handle) const
{
    for (int i = 0; i < m_peerCount; ++i) {
        const ConferencePeer& peer = *m_peers[static_cast<size_t>(i)];
        // GetCall is tested first because the local sound device has no call. The index holds only
        // while m_mutex is held, as a removal shifts the entries behind it.
        if (peer.GetCall() && peer.GetCallHandle() == handle)
            return i;
    }
    return -1;
}

bool Conference::AppendPeer(std::unique_ptr<ConferencePeer> peer)
{
    if (m_peerCount >= kMaxPeers)
        return false;
    m_peers[static_cast<size_t>(m_peerCount++)] = std::move(peer);
    return true;
}

std::unique_ptr<ConferencePeer> Conference::TakePeer(int index)
{
    std::unique_ptr<ConferencePeer> peer = std::move(m_peers[static_cast<size_t>(index)]);
    // Closes the gap and keeps the order. With four peers and index 1, entries 2 and 3 move to 1
    // and 2, entry 3 is left null and the count becomes 3. A caller that ignores the returned peer
    // destroys it there.
    std::move(m_peers.begin() + index + 1, m_peers.begin() + m_peerCount, m_peers.begin() + index);
    --m_peerCount;
    return peer;
}

void Conference::RemoveLocalPeer()
{
    for (int i = 0; i < m_peerCount; ++i) {
        if (!m_peers[static_cast<size_t>(i)]->GetCall()) {
            TakePeer(i);
            // The table has just shifted, so the loop must not go on; Start adds one such peer at
            // most.
            return;
        }
    }
}

void Conference::DeleteLocalAudio()
{
    if (!m_localAudio)
        return;
    // The slot is emptied before the stream is stopped and destroyed, so that nobody can fetch a
    // dying stream from it.
    m_localSlot.Set(nullptr);
    m_localAudio->Stop();
    m_localAudio->Close();
    m_localAudio.reset();
}

std::vector<uint64_t> Conference::MemberHandles()
{
    // Hold calls this with m_mutex already held, which the recursive mutex allows. Handles are
    // returned, not Call pointers, because a call may end once the lock is released.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<uint64_t> handles;
    for (int i = 0; i < m_peerCount; ++i) {
        const ConferencePeer& peer = *m_peers[static_cast<size_t>(i)];
        if (peer.GetCall())
            handles.push_back(peer.GetCallHandle());
    }
    return handles;
}

void Conference::PostCallRemoved(uint64_t handle)
{
    ApplEventQueue* events = m_calls.Events();
    if (!events)
        return;
    auto* record = new sMessageData_tag;
    record->type = EVENT_CONFERENCE_CALL_REMOVED;
    record->a1 = m_id;
    record->a2 = handle;
    events->PostMessage(record);
}
