// The converted pages of a document to send, on their way to the fax stream.
#pragma once

#include "fax/pointer_list.h"

// Owned by one thread at a time (the engine table's, then the call's under
// the SIP manager's calls mutex); no lock. Frees the pages it still holds.
class FaxPageQueue {
public:
    FaxPageQueue() = default;
    // Takes the fax_chunk pages.
    explicit FaxPageQueue(lnode* pages) : m_pages(pages) {}
    ~FaxPageQueue();
    FaxPageQueue(const FaxPageQueue&) = delete;
    FaxPageQueue& operator=(const FaxPageQueue&) = delete;

    // Hands the pages over and holds none.
    lnode* Release();
    bool Empty() const { return m_pages == nullptr; }
    int Count() const;

private:
    lnode* m_pages = nullptr;
};
