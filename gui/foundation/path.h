// A path string that joins and splits on a separator character.
#pragma once

#include <wx/string.h>

// A plain value; pure string work, any thread. The whole program passes '/'
// as the separator and '.' as the extension character.
class CPath : public wxString {
public:
    // A copy of `text` without its trailing separators.
    CPath(const wxString& text, wxUniChar sep);

    // Adds one separator (unless the path is empty or `name` starts with one), then `name`.
    CPath& Append(const wxString& name, wxUniChar sep);
    // Cuts the path before its last separator, then appends `name` when given.
    CPath& ReplaceFileName(const wxString& name, wxUniChar sep);
    CPath& StripFileName(wxUniChar sep);
    // Replaces the part before the last separator by `folder` (or drops it when empty).
    CPath& ReplaceFolder(const wxString& folder, wxUniChar sep);
    CPath& StripFolder(wxUniChar sep);
    // Replaces the extension after the last dot of the file name (or adds one).
    CPath& ReplaceExtension(const wxString& ext, wxUniChar sep, wxUniChar dot);
    CPath& StripExtension(wxUniChar sep, wxUniChar dot);
};
