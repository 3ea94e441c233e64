// The converted pages of a document to send, on their way to the fax stream.
#include "fax/fax_page_queue.h"

#include "fax/fax_chunk.h"

FaxPageQueue::~FaxPageQueue()
{
    fax_chunk_queue_flush(&m_pages);
}

lnode* FaxPageQueue::Release()
{
    lnode* pages = m_pages;
    m_pages = nullptr;
    return pages;
}

int FaxPageQueue::Count() const
{
    int count = 0;
    for (const lnode* node = m_pages; node; node = node->next)
        ++count;
    return count;
}
