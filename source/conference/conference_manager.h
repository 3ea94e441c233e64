// The local conferences by handle, as the engine table reaches them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class Conference;
class IaxCallManager;
class SipCallManager;

// Built and destroyed by the engine's start and stop entries; every entry
// runs on the thread that calls the engine table. m_mutex (recursive)
// guards the map and is taken first: manager, then a call manager's calls
// lock, then a conference's.
class ConferenceManager {
public:
    // What CreateConference gives when no conference could be made.
    static constexpr uint64_t kNoConference = ~uint64_t{0};

    ConferenceManager(SipCallManager* sip, IaxCallManager* iax);
    // Deletes every conference (their calls go on).
    virtual ~ConferenceManager();
    ConferenceManager(const ConferenceManager&) = delete;
    ConferenceManager& operator=(const ConferenceManager&) = delete;

    SipCallManager* GetSipCallManager() const { return m_sip; }
    IaxCallManager* GetIaxCallManager() const { return m_iax; }

    // A new conference with the local audio's devices; its handle, or
    // kNoConference when out of memory.
    uint64_t CreateConference(uint8_t inputDevice, uint8_t outputDevice);
    // 0, or -2 for a handle with no conference (as every entry below).
    int DeleteConference(uint64_t id);
    int Start(uint64_t id);
    int Stop(uint64_t id);
    int Hold(uint64_t id);
    int Unhold(uint64_t id);
    int AddCall(uint64_t id, uint64_t call);
    int RemoveCall(uint64_t id, uint64_t call);
    int MuteCall(uint64_t id, uint64_t call);
    int UnmuteCall(uint64_t id, uint64_t call);
    int SetInputDevice(uint64_t id, uint8_t device);
    int SetOutputDevice(uint64_t id, uint8_t device);
    // 1 when the call is a member, 0 if not, -1 for no such conference.
    int HasCall(uint64_t call, uint64_t id);
    // The member calls into `count`; -2 also for a null `count`.
    int GetCallCount(uint64_t id, uint8_t* count);

private:
    // `work` on the conference of `id` under m_mutex; -2 when there is none.
    template <class Work>
    int WithConference(uint64_t id, Work&& work);

    SipCallManager* m_sip;
    IaxCallManager* m_iax;
    std::recursive_mutex m_mutex;
    std::map<uint64_t, std::unique_ptr<Conference>> m_conferences;
};
