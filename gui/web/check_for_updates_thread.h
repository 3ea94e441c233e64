// The update check: asks the update counter for the newest release and tells the user about it.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

#include "foundation/worker_thread.h"

class CGeneralOptions;

// The counter's path and query after its base URL; {library} is the engine's revision.
inline constexpr const char* kUpdateCounterQuery =
    "/counter/?version=1.15&dllversion={library}&branch=KavrinQuorvel&os=linux";
// How long ticking "check next week" keeps the start-up checks silent.
inline constexpr int kSilentUpdateDays = 7;

// Made on the GUI thread; Run on its worker touches only the URL and the
// reply; the completion reports on the GUI thread while the main window lives.
class CCheckForUpdatesThread : public CWindowJob {
public:
    // `manual`: the user asked, so "no newer version" and bad answers are
    // shown too. `interactive`: a newer version opens the new-version notice
    // (otherwise it is only logged). Reports to the main window of the moment.
    CCheckForUpdatesThread(bool manual, bool interactive);

    int64_t Run() override;

    // The check at start-up, when the settings ask for it; silent while the
    // user's "check next week" is younger than kSilentUpdateDays. Whether a job started.
    static bool StartAtStartUp(const CGeneralOptions& general, const wxDateTime& now);
    // The check of the help menu.
    static bool StartManual();
    // Whether a newer version found at start-up is only logged.
    static bool IsNoticeSilenced(const wxDateTime& dontWarnSince, const wxDateTime& now);

    const wxString& GetUrl() const { return m_url; }

protected:
    void OnCompleteWithWindow(wxWindow* window) override;

private:
    bool m_manual;
    bool m_interactive;
    wxString m_url;
    wxString m_reply;
};
