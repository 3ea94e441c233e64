// The table of local conferences.
#include "conference/conference_manager.h"

#include <new>

#include "conference/conference.h"
#include "core/unique_id_generator.h"

ConferenceManager::ConferenceManager(SipCallManager* sip, IaxCallManager* iax) : m_sip(sip), m_iax(iax) {}

ConferenceManager::~ConferenceManager()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cleared here, not left to the member's own destruction, so that the conferences are
    // destroyed while the lock is held.
    m_conferences.clear();
}

template <class Work>
int ConferenceManager::WithConference(uint64_t id, Work&& work)
{
    // The lock is held until the work returns, so no other thread can delete the conference under
    // it. A -2 may therefore mean an unknown handle or a refusal by the conference itself.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_conferences.find(id);
    return it == m_conferences.end() ? -2 : work(*it->second);
}

uint64_t ConferenceManager::CreateConference(uint8_t inputDevice, uint8_t outputDevice)
{
    try {
        const uint64_t id = UniqueIDGenerator::NextId();
        // The conference gets its devices before it enters the map, so no other entry can find it
        // half set up.
        auto conference = std::make_unique<Conference>(id, m_sip, m_iax);
        conference->SetInputDevice(inputDevice);
        conference->SetOutputDevice(outputDevice);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_conferences.emplace(id, std::move(conference));
        return id;
    } catch (const std::bad_alloc&) {
        return kNoConference;
    }
}

int ConferenceManager::DeleteConference(uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_conferences.find(id);
    if (it == m_conferences.end())
        return -2;
    // The conference leaves the map before it is destroyed, so a lookup of its handle during the
    // teardown finds nothing. m_mutex stays held while the destructor joins the mixer and lets the
    // calls leave.
    std::unique_ptr<Conference> conference = std::move(it->second);
    m_conferences.erase(it);
    conference.reset();
    return 0;
}

int ConferenceManager::Start(uint64_t id)
{
    return WithConference(id, [](Conference& c) { return c.Start(); });
}

int ConferenceManager::Stop(uint64_t id)
{
    return WithConference(id, [](Conference& c) { return c.Stop(); });
}

int ConferenceManager::Hold(uint64_t id)
{
    return WithConference(id, [](Conference& c) { return c.Hold(); });
}

int ConferenceManager::Unhold(uint64_t id)
{
    return WithConference(id, [](Conference& c) { return c.Unhold(); });
}

int ConferenceManager::AddCall(uint64_t id, uint64_t call)
{
    return WithConference(id, [call](Conference& c) { return c.AddCall(call); });
}

int ConferenceManager::RemoveCall(uint64_t id, uint64_t call)
{
    return WithConference(id, [call](Conference& c) { return c.RemoveCall(call); });
}

int ConferenceManager::MuteCall(uint64_t id, uint64_t call)
{
    return WithConference(id, [call](Conference& c) { return c.MuteCall(call); });
}

int ConferenceManager::UnmuteCall(uint64_t id, uint64_t call)
{
    return WithConference(id, [call](Conference& c) { return c.UnmuteCall(call); });
}

int ConferenceManager::SetInputDevice(uint64_t id, uint8_t device)
{
    return WithConference(id, [device](Conference& c) {
        c.SetInputDevice(device);
        // The setter returns nothing, so the 0 here tells a known handle from the -2 of an unknown
        // one.
        return 0;
    });
}

int ConferenceManager::SetOutputDevice(uint64_t id, uint8_t device)
{
    return WithConference(id, [device](Conference& c) {
        c.SetOutputDevice(device);
        return 0;
    });
}

// The call comes first here, unlike in the other entries; both are plain 64-bit numbers, so the
// compiler will not notice a swap.
int ConferenceManager::HasCall(uint64_t call, uint64_t id)
{
    // Under the lock like every other entry: a conference being deleted
    // meanwhile is not read.
    const int result = WithConference(id, [call](Conference& c) { return c.HasCall(call); });
    // Conference::HasCall gives only 0 or 1, so -2 can only mean that the conference was not
    // found.
    return result == -2 ? -1 : result;
}

int ConferenceManager::GetCallCount(uint64_t id, uint8_t* count)
{
    // Checked before the lookup; for an unknown conference the caller's count is left as it was.
    if (!count)
        return -2;
    return WithConference(id, [count](Conference& c) {
        *count = c.GetCallCount();
        return 0;
    });
}
