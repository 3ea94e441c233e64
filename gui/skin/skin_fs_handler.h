// The toolkit file-system handler of "skin:" locations: files of the current skin.
#pragma once

#include <wx/filesys.h>

// GUI thread (HTML windows open their pages and pictures through it). Holds no
// data; serves whatever skin is current, and nothing while there is none.
class CSkinFSHandler : public wxFileSystemHandler {
public:
    // The protocol must be exactly "skin".
    bool CanOpen(const wxString& location) override;
    // "skin:" and a file name of the skin; null when the skin has no such file.
    wxFSFile* OpenFile(wxFileSystem& fs, const wxString& location) override;
    // Skins cannot be listed through the file system.
    wxString FindFirst(const wxString& spec, int flags = 0) override;
    wxString FindNext() override;
};
