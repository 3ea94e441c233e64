// "skin:" locations.
#include "skin/skin_fs_handler.h"

#include <wx/datetime.h>

#include "skin/skin.h"

namespace {

constexpr const char* kProtocol = "skin";

}  // namespace

bool CSkinFSHandler::CanOpen(const wxString& location)
{
    return GetProtocol(location) == kProtocol;
}

wxFSFile* CSkinFSHandler::OpenFile(wxFileSystem& /*fs*/, const wxString& location)
{
    // The file name follows "skin:" directly (no slashes, no anchor handling).
    std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile(location.Mid(5));
    if (!stream)
        return nullptr;
    return new wxFSFile(stream.release(), location, GetMimeTypeFromExt(location), wxString(), wxDateTime::Now());
}

wxString CSkinFSHandler::FindFirst(const wxString& /*spec*/, int /*flags*/)
{
    return wxString();
}

wxString CSkinFSHandler::FindNext()
{
    return wxString();
}
