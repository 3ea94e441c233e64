// A path string that joins and splits on a separator character.
#include "foundation/path.h"

namespace {

wxString WithoutTrailing(wxString text, wxUniChar c)
{
    while (!text.empty() && text.Last() == c)
        text.RemoveLast();
    return text;
}

}  // namespace

CPath::CPath(const wxString& text, wxUniChar sep) : wxString(WithoutTrailing(text, sep)) {}

CPath& CPath::Append(const wxString& name, wxUniChar sep)
{
    if (!empty() && !(name.length() > 0 && name[0] == sep))
        *this += sep;
    *this += WithoutTrailing(name, '/');
    return *this;
}

CPath& CPath::ReplaceFileName(const wxString& name, wxUniChar sep)
{
    int last = Find(sep, true);
    // No separator, or only a leading one: the whole path is the file name.
    if (last <= 0)
        clear();
    else
        Truncate(static_cast<size_t>(last));
    if (!name.empty())
        Append(name, sep);
    return *this;
}

CPath& CPath::StripFileName(wxUniChar sep)
{
    return ReplaceFileName(wxString(), sep);
}

CPath& CPath::ReplaceFolder(const wxString& folder, wxUniChar sep)
{
    int last = Find(sep, true);
    if (last == wxNOT_FOUND)
        return *this;
    wxString file = Mid(static_cast<size_t>(last) + 1);
    if (folder.empty()) {
        assign(file);
        return *this;
    }
    assign(WithoutTrailing(folder, '/'));
    *this += sep;
    *this += file;
    return *this;
}

CPath& CPath::StripFolder(wxUniChar sep)
{
    return ReplaceFolder(wxString(), sep);
}

CPath& CPath::ReplaceExtension(const wxString& ext, wxUniChar sep, wxUniChar dot)
{
    for (size_t i = length(); i > 0; --i) {
        wxUniChar c = GetChar(i - 1);
        if (c == sep)
            break;
        if (c == dot) {
            Truncate(i - 1);
            break;
        }
    }
    if (!ext.empty())
        Append(ext, dot);
    return *this;
}

CPath& CPath::StripExtension(wxUniChar sep, wxUniChar dot)
{
    return ReplaceExtension(wxString(), sep, dot);
}
