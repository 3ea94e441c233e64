// The download of a new release into a private temporary folder, and its unpacking there.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/worker_thread.h"

class IProgressDialog;

// The failure posted when the archive arrived but could not be unpacked
// (transfer failures post their status, which is never negative).
inline constexpr long kUnpackFailed = -1;
// The name of a download whose URL leaves no usable file name.
inline constexpr const char* kDefaultArchiveName = "update.zip";
// The temporary folder's name, before mkdtemp's six random characters.
inline constexpr const char* kDownloadFolderPrefix = "KavrinQuorvel-update-";

// One at a time. Made on the GUI thread; Run (worker) downloads and unpacks,
// feeding the progress window through the window's feed, which the job
// shares: a window destroyed meanwhile (with the main window) is never
// touched and stops the transfer. The completion posts the outcome to the
// main window on the GUI thread while the window lives.
class CDownloadAndInstallThread : public CWindowJob {
public:
    // Starts the download of `url` (https only); false when a download is
    // running already or the job cannot start.
    static bool Start(const wxString& url, std::shared_ptr<IProgressDialog> progress);
    static bool IsRunning() { return s_running; }

    ~CDownloadAndInstallThread() override;
    int64_t Run() override;

    // The archive's file name: the URL's last path segment (query included),
    // cut to the characters [A-Za-z0-9._-]; kDefaultArchiveName when none remain.
    static wxString ArchiveName(const wxString& url);

protected:
    void OnCompleteWithWindow(wxWindow* window) override;

private:
    CDownloadAndInstallThread(const wxString& url, std::shared_ptr<IProgressDialog> progress);

    int64_t m_status = 0;
    bool m_unpacked = false;
    std::shared_ptr<IProgressDialog> m_progress;  // may be null
    wxString m_url;

    static std::atomic<bool> s_running;
};
