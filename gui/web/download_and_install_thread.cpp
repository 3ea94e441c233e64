// Downloading and unpacking a new release.
#include "web/download_and_install_thread.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/wfstream.h>

#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/folders.h"
#include "foundation/utf8.h"
#include "web/up_down.h"
#include "web/update_archive.h"
#include "web/web_main_window.h"

std::atomic<bool> CDownloadAndInstallThread::s_running{false};

bool CDownloadAndInstallThread::Start(const wxString& url, std::shared_ptr<IProgressDialog> progress)
{
    // Reading and setting the flag is one atomic step, so two callers cannot both find it clear.
    // The one that gets true back leaves the running job's flag alone.
    if (s_running.exchange(true))
        return false;
    // A job that cannot start is deleted at once, which clears the flag again.
    return RunWorker(new CDownloadAndInstallThread(url, std::move(progress)));
}

CDownloadAndInstallThread::CDownloadAndInstallThread(const wxString& url, std::shared_ptr<IProgressDialog> progress)
    : CWindowJob(GetWebMainWindowOrNone()), m_progress(std::move(progress)), m_url(url)
{
}

CDownloadAndInstallThread::~CDownloadAndInstallThread()
{
    // The constructor is private and Start takes the flag before using it, so the object destroyed
    // here is the one that holds the flag.
    s_running = false;
}

wxString CDownloadAndInstallThread::ArchiveName(const wxString& url)
{
    wxString trimmed = url;
    // Without this a URL ending in a slash would have an empty last segment; "release.zip/" still
    // gives "release.zip".
    while (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    wxString segment = trimmed.AfterLast('/');
    wxString name;
    // Other characters are dropped, not replaced: "get?file=a.zip" becomes "getfilea.zip".
    for (wxUniChar c : segment) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-')
            name += c;
    }
    // Also true for an empty name. Names such as "." and ".." mean folders and could not be opened
    // as the archive.
    if (name.find_first_not_of('.') == wxString::npos)
        return kDefaultArchiveName;
    return name;
}

int64_t CDownloadAndInstallThread::Run()
{
    // A folder of our own (0700): nobody else can put a file or a link where
    // the archive and its content go.
    std::string pattern = ToUtf8(GetTempFolder());
    if (!pattern.empty() && pattern.back() != '/')
        pattern += '/';
    pattern += std::string(kDownloadFolderPrefix) + "XXXXXX";
    // mkdtemp writes the final name over the six X's, so it needs a writable buffer ending in a
    // null character.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) {
        Log("Software update: no temporary folder can be made.", kLogAlways);
        m_status = CURLE_WRITE_ERROR;
        return m_status;
    }
    std::string target = std::string(folder.data()) + "/" + ToUtf8(ArchiveName(m_url));
    // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the archive to
    // this user.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_status = CURLE_WRITE_ERROR;
        return m_status;
    }
    {
        wxFileOutputStream file(fd);  // closes the descriptor
        // The client gets a plain pointer; the job's own share keeps the progress object alive
        // throughout the transfer.
        CUpDown client(m_progress.get());
        client.RequireHttps();
        m_status = client.Get(m_url, &file, wxString(), wxString(), kHttpAuthBasic);
        // Closing can still fail to write the last data, which turns a 200 into a failure; an
        // earlier transfer error keeps its own status. The block ends before unpacking, so the
        // archive is complete on disk when it is read.
        if (!file.Close() && m_status == 200)
            m_status = CURLE_WRITE_ERROR;
    }
    if (m_status != 200)
        return m_status;
    std::string error;
    // A failure here leaves the status at 200, so the completion has to look at both values.
    m_unpacked = CUpdateArchive::Unpack(target, folder.data(), error);
    if (!m_unpacked)
        Log("Software update: the archive was not unpacked: " + FromUtf8(error) + ".", kLogAlways);
    else
        Log("Software update unpacked in " + FromUtf8(folder.data()) + ".", kLogDetail);
    return m_status;
}

void CDownloadAndInstallThread::OnCompleteWithWindow(wxWindow*)
{
    IWebMainWindow* mainWindow = GetWebMainWindow();
    if (!mainWindow)
        return;
    // Success is posted with or without a progress window, a failure only when there is one. A
    // status of 200 in the second branch means unpacking failed, and is posted as -1.
    if (m_status == 200 && m_unpacked)
        mainWindow->PostCommandInt(kCommandUpdateDownloaded, 0);
    else if (m_progress)
        mainWindow->PostCommandInt(kCommandUpdateFailed, m_status == 200 ? kUnpackFailed : m_status);
}
