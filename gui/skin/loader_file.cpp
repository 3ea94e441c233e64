// Skins from a folder.
#include "skin/loader_file.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/wfstream.h>

// Serves a skin from a folder: Load remembers the folder and collects its entry names, then opens
// the description through OpenFile, which turns a requested name into a stored one and joins it to
// that folder, so Load has to come before any other open.
bool CLoaderFile::Load(const wxString& folder, const wxString& name)
{
    m_folder = folder;
    ClearFileNames();
    {
        wxLogNull quiet;
        wxDir dir(folder);
        wxString entry;
        if (dir.IsOpened())
            for (bool more = dir.GetFirst(&entry, wxString(), wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
                 more = dir.GetNext(&entry))
                if (!entry.StartsWith("."))
                    AddFileName(entry);
    }
    std::unique_ptr<wxInputStream> description = OpenFile(name);
    return description && CSkin::Load(*description);
}

std::unique_ptr<wxInputStream> CLoaderFile::OpenFile(const wxString& name)
{
    wxString stored = MapFileName(name);
    if (stored.empty())
        return nullptr;
    // The separator is added only when the folder lacks one: "skins" and "a.png" give
    // "skins/a.png". An empty folder leaves the stored name relative.
    wxString path = m_folder.empty() ? stored : (m_folder.EndsWith("/") ? m_folder : m_folder + "/") + stored;
    if (!wxFileExists(path))
        return nullptr;
    auto stream = std::make_unique<wxFileInputStream>(path);
    if (!stream->IsOk())
        return nullptr;
    return stream;
}
