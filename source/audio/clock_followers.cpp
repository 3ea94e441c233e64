// Followers of the virtual sound clock.
#include "audio/clock_followers.h"

#include <algorithm>
#include <cmath>

#include "audio/clock_follower.h"

namespace VlmMedia {

namespace {
// A frame length matches the period when they differ by less than this (ms).
constexpr double kPeriodMatchMs = 1e-6;
}  // namespace

void ClockFollowers::Started(double periodMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_periodMs = periodMs;
    m_ticking = true;
}

void ClockFollowers::Tick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ClockFollower* follower : m_followers)
        follower->OnClockTick();
}

void ClockFollowers::Stopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ticking = false;
    for (ClockFollower* follower : m_followers)
        follower->OnClockStopped();
    m_followers.clear();
}

bool ClockFollowers::Follow(ClockFollower* follower, int frameMs)
{
    // Without a ticking clock at that pace (a real sound device, nothing
    // open, another frame length) no lock is taken.
    if (!follower || !m_ticking.load() || std::fabs(m_periodMs.load() - frameMs) >= kPeriodMatchMs)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ticking || std::fabs(m_periodMs - frameMs) >= kPeriodMatchMs)
        return false;
    if (std::find(m_followers.begin(), m_followers.end(), follower) == m_followers.end())
        m_followers.push_back(follower);
    return true;
}

void ClockFollowers::Unfollow(ClockFollower* follower)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_followers.erase(std::remove(m_followers.begin(), m_followers.end(), follower), m_followers.end());
}

}  // namespace VlmMedia
