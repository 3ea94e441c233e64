// The update check.
#include "web/check_for_updates_thread.h"

#include <wx/mstream.h>

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/general_options.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "web/counter_reply.h"
#include "web/up_down.h"
#include "web/web_deployment.h"
#include "web/web_main_window.h"
#include "web/web_message_boxes.h"

CCheckForUpdatesThread::CCheckForUpdatesThread(bool manual, bool interactive)
    : CWindowJob(GetWebMainWindowOrNone()), m_manual(manual), m_interactive(interactive)
{
    // The query begins with a slash, so trailing ones are cut from the base, however many there
    // are, to avoid a doubled slash.
    wxString base = CWebDeployment::Get().updateCounterUrl;
    while (base.EndsWith("/"))
        base.RemoveLast();
    m_url = ExpandTags(base + kUpdateCounterQuery);
    // Done after the tags are expanded, because their values may bring in spaces, which a URL
    // cannot hold.
    m_url.Replace(" ", "_");
}

int64_t CCheckForUpdatesThread::Run()
{
    wxMemoryOutputStream body;
    CUpDown client;
    // The answer names the file the user is offered to download: it must come
    // from the counter itself, so the counter is asked over https only.
    client.RequireHttps();
    int64_t status = client.Get(m_url, &body, wxString(), wxString(), kHttpAuthBasic);
    size_t size = body.GetLength();
    // With no body the reply stays empty, which the completion logs as an empty response. The text
    // is kept whatever the status is, as the completion goes by the reply alone.
    if (size > 0) {
        const wxStreamBuffer* buffer = body.GetOutputStreamBuffer();
        m_reply = FromUtf8(std::string_view(static_cast<const char*>(buffer->GetBufferStart()), size));
    }
    return status;
}

void CCheckForUpdatesThread::OnCompleteWithWindow(wxWindow* parent)
{
    IWebMainWindow* mainWindow = GetWebMainWindow();
    if (m_reply.empty()) {
        Log("Check for updates: empty response from server.", kLogAlways);
        return;
    }
    CCounterReply reply(m_reply);
    // Has to come before the comparison below, which is defined only for valid versions.
    if (!reply.HasValidVersion()) {
        Log("Check for updates: invalid version value received from server- '" + reply.Version() + "'.",
            kLogAlways);
        if (m_manual)
            ShowWebErrorBox(parent, "error_version_server");
        return;
    }
    CallManagerApi& api = EngineApi();
    // The engine may lack this function; the own revision is then empty, which no library revision
    // counts as greater than, so the version alone decides.
    wxString own = api.GetLibraryRevision ? FromUtf8(api.GetLibraryRevision()) : wxString();
    // Either part is enough: against 1.15 with library 190, both "1.16,190" and "1.15,200" count
    // as newer.
    if (reply.IsNewerThan(kProgramVersion, own)) {
        // The tags are set before the branch because the log line below gets its values by
        // expanding them.
        SetTag("{version_remote}", reply.Version());
        SetTag("{library_remote}", reply.Library());
        if (m_interactive && mainWindow)
            mainWindow->OnNewVersion(reply.DownloadUrl(), reply.Version(), reply.Library());
        else
            Log(ExpandTags("New version is available: {version_remote}, library revision: {library_remote}"),
                kLogAlways);
        return;
    }
    if (m_manual)
        WebMessageBoxByKeys(parent, "message_no_new_version", "caption.notice", kMessageBoxOk);
}

bool CCheckForUpdatesThread::IsNoticeSilenced(const wxDateTime& dontWarnSince, const wxDateTime& now)
{
    // An invalid date means no silence was asked for, and is tested first because it cannot be
    // added to. The end is exclusive: ticked on the 1st at noon, the notice is silent until the
    // 8th at noon, when it shows again.
    return dontWarnSince.IsValid() && now.IsEarlierThan(dontWarnSince + wxTimeSpan::Days(kSilentUpdateDays));
}

bool CCheckForUpdatesThread::StartAtStartUp(const CGeneralOptions& general, const wxDateTime& now)
{
    if (!general.checkForUpdates.Get())
        return false;
    // Silence does not skip the check: the job still runs, and a newer version goes to the log
    // instead of the notice.
    bool interactive = !IsNoticeSilenced(general.dontWarnNewVersionDate, now);
    return RunWorker(new CCheckForUpdatesThread(false, interactive));
}

bool CCheckForUpdatesThread::StartManual()
{
    return RunWorker(new CCheckForUpdatesThread(true, true));
}
