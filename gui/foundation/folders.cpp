// Where the GUI's files live.
#include "foundation/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "foundation/path.h"
#include "foundation/utf8.h"

namespace {

wxString g_sharedFolderOverride;

bool IsFolder(const wxString& path)
{
    struct stat info {};
    return ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const wxString& path)
{
    struct stat info {};
    return ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void MakeFolder(const wxString& path, int mode)
{
    if (!IsFolder(path))
        ::mkdir(ToUtf8(path).c_str(), static_cast<mode_t>(mode));
}

wxString SharedDataFolder()
{
    return g_sharedFolderOverride.empty() ? wxString(kSharedDataFolder) : g_sharedFolderOverride;
}

}  // namespace

wxString GetSettingsFolder()
{
    wxString folder = wxGetHomeDir();
    if (!folder.EndsWith("/"))
        folder += "/";
    folder += kSettingsFolderName;
    MakeFolder(folder, kPrivateFolderMode);
    return folder;
}

wxString GetSettingsSubfolder(const wxString& name)
{
    CPath path(GetSettingsFolder(), '/');
    path.Append(name, '/');
    MakeFolder(path, kPrivateFolderMode);
    return path;
}

bool MakeFolderTree(const wxString& path)
{
    if (path.empty() || IsFolder(path))
        return true;
    CPath parent(path, '/');
    parent.StripFileName('/');
    if (!parent.empty() && parent != path && !MakeFolderTree(parent))
        return false;
    ::mkdir(ToUtf8(path).c_str(), kPublicFolderMode);
    return IsFolder(path);
}

wxString GetExecutablePath()
{
    // The kernel's link rather than the toolkit's standard paths: callable
    // before the application object exists and from any thread.
    char buffer[4096];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return wxString();
    return FromUtf8(std::string_view(buffer, static_cast<size_t>(length)));
}

wxString GetExecutableFolderPath(const wxString& name)
{
    CPath path(GetExecutablePath(), '/');
    path.StripFileName('/');
    return path + "/" + name;
}

wxString GetExecutableSubfolderPath(const wxString& subfolder, const wxString& name)
{
    CPath path(GetExecutablePath(), '/');
    path.StripFileName('/');
    return path + "/" + subfolder + "/" + name;
}

wxString GetTempFolder()
{
    return wxFileName::GetTempDir();
}

wxString FindDataFile(const wxString& name)
{
    const wxString candidates[] = {
        SharedDataFolder() + name,
        wxGetCwd() + "/" + name,
        GetExecutableFolderPath(name),
    };
    for (const wxString& candidate : candidates)
        if (IsFile(candidate))
            return candidate;
    return GetSettingsFolder() + name;
}

wxString FindDataFileCopy(const wxString& name)
{
    return FindDataFile(name);
}

wxString GetUserDataFile(const wxString& name)
{
    return GetSettingsFolder() + name;
}

wxString FindFileToLoad(const wxString& name)
{
    wxString mine = GetUserDataFile(name);
    return IsFile(mine) ? mine : FindDataFile(name);
}

void SetSharedDataFolderForTest(const wxString& folder)
{
    g_sharedFolderOverride = folder;
}
