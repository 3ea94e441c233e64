// The download's progress window: one bar and a Cancel button, fed from the transfer's worker thread.
#pragma once

#include <cstdint>
#include <memory>

#include "dialogs/progress_feed.h"
#include "skin/skinned_dlg.h"
#include "web/progress_dialog.h"

class CVolume;

// Modeless; made, kept and deleted by the main window. GUI thread, except
// Update and IsCancelled, which a transfer may call from its worker: Update
// touches no element there, and the cancelled flag is atomic (set once). A
// transfer that may outlive the window is given the window's feed instead.
class CProgressDlg : public CSkinnedDlg, public IProgressDialog {
public:
    // Takes `skin` (a copy of "Dialog.Progress"); the bar starts empty with a limit of 1.
    CProgressDlg(CWindow* skin, wxWindow* parent);
    // The feed hears that the window is gone.
    ~CProgressDlg() override;

    // Any thread: off the GUI thread the figures travel there as a job.
    void Update(uint64_t now, uint64_t total) override;
    // The window's own repaint keeps its name.
    using CSkinnedDlg::Update;
    bool IsCancelled() const override { return m_feed->IsCancelled(); }
    // What a transfer on a worker reports to and asks: it stays valid after
    // the window is destroyed, and tells the transfer to stop then.
    std::shared_ptr<IProgressDialog> GetFeed() const { return m_feed; }

    void OnCancel(wxCommandEvent& event);
    CVolume* GetBar() const { return m_bar; }

private:
    void OnCloseRequest(wxCloseEvent& event);

    std::shared_ptr<CProgressFeed> m_feed;
    CVolume* m_bar = nullptr;  // element of the skin tree, may be null
};
