// The download's progress window: one bar and a Cancel button, fed from the transfer's worker thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/worker_thread.h"
#include "skin/skinned_dlg.h"
#include "web/progress_dialog.h"

class CVolume;

// Modeless; made, kept and deleted by the main window. GUI thread, except
// Update and IsCancelled, which the transfer calls from its worker: Update
// touches no element there, and the cancelled flag is atomic (set once).
class CProgressDlg : public CSkinnedDlg, public IProgressDialog {
public:
    // Takes `skin` (a copy of "Dialog.Progress"); the bar starts empty with a limit of 1.
    CProgressDlg(CWindow* skin, wxWindow* parent);

    // Any thread: off the GUI thread the figures travel there as a job.
    void Update(uint64_t now, uint64_t total) override;
    // The window's own repaint keeps its name.
    using CSkinnedDlg::Update;
    bool IsCancelled() const override { return m_cancelled.load(); }

    void OnCancel(wxCommandEvent& event);
    CVolume* GetBar() const { return m_bar; }

private:
    void OnCloseRequest(wxCloseEvent& event);

    std::atomic<bool> m_cancelled{false};
    CVolume* m_bar = nullptr;  // element of the skin tree, may be null
};

// One progress report carried to the GUI thread; deleted after it ran.
class CShowProgress : public CWorkerThread {
public:
    CShowProgress(CProgressDlg* dialog, uint64_t now, uint64_t total) : m_now(now), m_total(total), m_dialog(dialog) {}
    bool OnComplete() override;

private:
    uint64_t m_now;
    uint64_t m_total;
    CProgressDlg* m_dialog;  // not owned: outlives every report (deleted after the job's own completion)
};
