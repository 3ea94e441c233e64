// The one place texts cross between the toolkit's strings and UTF-8 bytes.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

// Never through the C locale: the engine table, the files and the network all
// speak UTF-8 whatever the user's locale is. Pure; any thread.
inline std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

inline wxString FromUtf8(std::string_view bytes)
{
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

inline wxString FromUtf8(const char* bytes)
{
    return bytes ? wxString::FromUTF8(bytes) : wxString();
}
