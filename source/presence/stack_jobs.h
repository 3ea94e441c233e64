// Work for the SIP stack that a handler collects while it holds its own
// locks and hands to the SIP thread once it has let go of them, so that no
// callback the stack makes meanwhile can meet a lock of the handler.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "sip_usage/usage_manager.h"

// Owned by one call of a handler (or guarded by the handler's lock that its
// owner holds); not shared between threads.
class StackJobs {
public:
    void Add(std::function<void()> job) { m_jobs.push_back(std::move(job)); }
    void Swap(StackJobs& other) { m_jobs.swap(other.m_jobs); }
    bool Empty() const { return m_jobs.empty(); }

    // Hands every job to the SIP thread (run at once when already there), in
    // order; without a stack they are dropped and logged as `owner`'s.
    void Run(sipusage::UsageManager* dum, const char* owner)
    {
        if (m_jobs.empty())
            return;
        if (!dum) {
            KQ_DEBUG(owner << ": no stack; " << m_jobs.size() << " request(s) dropped");
            m_jobs.clear();
            return;
        }
        std::vector<std::function<void()>> jobs;
        jobs.swap(m_jobs);
        for (std::function<void()>& job : jobs)
            dum->runOnSipThread(std::move(job));
    }

private:
    std::vector<std::function<void()>> m_jobs;
};
