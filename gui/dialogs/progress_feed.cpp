// The progress window as the transfer that feeds it sees it.
#include "dialogs/progress_feed.h"

#include <wx/thread.h>

#include "dialogs/progress_dlg.h"
#include "foundation/worker_thread.h"

namespace {

// One progress report carried to the GUI thread; deleted after it ran. It
// holds the feed, not the window: the window may be gone when it runs.
class CShowProgress : public CWorkerThread {
public:
    CShowProgress(std::shared_ptr<CProgressFeed> feed, uint64_t now, uint64_t total)
        : m_feed(std::move(feed)), m_now(now), m_total(total)
    {
    }
    bool OnComplete() override
    {
        if (CProgressDlg* window = m_feed->GetWindow())
            window->Update(m_now, m_total);
        return false;
    }

private:
    std::shared_ptr<CProgressFeed> m_feed;
    uint64_t m_now;
    uint64_t m_total;
};

}  // namespace

void CProgressFeed::Update(uint64_t now, uint64_t total)
{
    if (!wxIsMainThread()) {
        PostToGuiThread(new CShowProgress(shared_from_this(), now, total));
        return;
    }
    if (m_window)
        m_window->Update(now, total);
}

void CProgressFeed::Detach()
{
    m_window = nullptr;
    m_cancelled = true;
}
