// Folder and file dialogs.
#include "skin/file_dialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

#include "foundation/localisation.h"
#include "foundation/path.h"

namespace {

// The folder of the last fax document chosen; GUI thread.
wxString g_lastFaxFolder;

wxString StartIn(const wxString& folder)
{
    // An empty folder is also what SelectFaxFile passes before its first success, so this fallback
    // decides where that first dialog opens.
    return folder.empty() ? wxGetHomeDir() : folder;
}

}  // namespace

wxString SelectFolder(wxWindow* parent, const wxString& captionKey, const wxString& startFolder)
{
    wxDirDialog dialog(parent, GetDialogText(captionKey), StartIn(startFolder),
                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

wxString SelectFile(wxWindow* parent, const wxString& captionKey, const wxString& startFolder,
                    const wxString& filter, long style)
{
    // The empty fourth argument leaves the file name blank. The style goes through unchanged, so
    // opening, saving or an overwrite prompt is the caller's choice.
    wxFileDialog dialog(parent, GetDialogText(captionKey), StartIn(startFolder), wxString(), filter, style);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

wxString SelectImageFile(wxWindow* parent, const wxString& captionKey, const wxString& startFolder)
{
    return SelectFile(parent, captionKey, startFolder, kImageFileFilter, wxFD_OPEN);
}

wxString SelectFaxFile(wxWindow* parent)
{
    wxString file = SelectFile(parent, kFaxCaptionKey, g_lastFaxFolder, kFaxFileFilter, wxFD_OPEN);
    // A cancelled dialog gives an empty path and leaves the remembered folder alone: after
    // choosing a.tif and then cancelling once, the third dialog still starts in the folder of
    // a.tif.
    if (!file.empty())
        g_lastFaxFolder = CPath(file, '/').StripFileName('/');
    return file;
}
