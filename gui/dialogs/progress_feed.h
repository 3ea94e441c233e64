// The progress window as the transfer that feeds it sees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "web/progress_dialog.h"

class CProgressDlg;

// Shared by the progress window and the transfer, so it outlives whichever
// goes first: a transfer still running when its window is destroyed (the
// main window takes its progress window along) reports into nothing and is
// told to stop at its next chunk. Update and IsCancelled: any thread; the
// rest on the GUI thread, where the window reference is only ever read.
class CProgressFeed : public IProgressDialog, public std::enable_shared_from_this<CProgressFeed> {
public:
    explicit CProgressFeed(CProgressDlg* window) : m_window(window) {}

    // Off the GUI thread the figures travel there as a job and reach the
    // window if it still exists then; on the GUI thread they reach it at once.
    void Update(uint64_t now, uint64_t total) override;
    bool IsCancelled() const override { return m_cancelled.load(); }

    // The user cancelled (the window's button, Escape or a close request).
    void Cancel() { m_cancelled = true; }
    // The window is going: nothing reaches it from now on, and the transfer stops.
    void Detach();
    // The window while it exists; null once it is gone.
    CProgressDlg* GetWindow() const { return m_window; }

private:
    std::atomic<bool> m_cancelled{false};
    CProgressDlg* m_window;
};
